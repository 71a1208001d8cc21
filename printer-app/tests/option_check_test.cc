// An option's value is read in the syntax of its NAME-supported attribute both when it is
// checked and when it becomes the default `modify` sends: the default holds the value read, in
// that syntax, and a value the attribute does not list is refused, naming the valid ones.
#include <gtest/gtest.h>

#include <string>

#include "option_check.h"

namespace tavro::app::testing {
namespace {

// A printer's attributes with one option of each syntax.
ipp_t* PrinterAttributes() {
  // The caller owns the returned attributes and frees them with ippDelete.
  ipp_t* attrs = ippNew();
  const char* const ownOptions[] = {"tavro-cutter", "tavro-flag", "tavro-label-left",
                                    "tavro-passes"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-creation-attributes-supported", 4,
                nullptr, ownOptions);
  // These are the IPP enum values 3, 4 and 5, which is why the cases take "4" as normal and refuse
  // "6".
  const int qualities[] = {IPP_QUALITY_DRAFT, IPP_QUALITY_NORMAL, IPP_QUALITY_HIGH};
  ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-supported", 3, qualities);
  // The two arrays pair up by index, so the third resolution is 360x180dpi. It is the one that is
  // not square: 360x360dpi has a listed width and must still be refused.
  const int xres[] = {203, 406, 360};
  const int yres[] = {203, 406, 180};
  ippAddResolutions(attrs, IPP_TAG_PRINTER, "printer-resolution-supported", 3, IPP_RES_PER_INCH,
                    xres, yres);
  const char* const cutter[] = {"no-cut", "cut-after-each-page"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "tavro-cutter-supported", 2, nullptr,
                cutter);
  // The 1 says that the option is supported, not that true is its one value: the cases accept
  // "false" as well.
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "tavro-flag-supported", 1);
  // Both ends belong to the range: -30 is accepted and 31 is the first value refused above it.
  ippAddRange(attrs, IPP_TAG_PRINTER, "tavro-label-left-supported", -30, 30);
  // A list with a gap, so that 3, between two listed values, shows that the list is not read as a
  // range.
  const int passes[] = {1, 2, 4};
  ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "tavro-passes-supported", 3, passes);
  return attrs;
}

// Each case sends one option through AddPrinterSettings and looks at the message returned and at
// the default left in the request.
TEST(OptionCheckTest, DefaultsTakeTheValueInTheSupportedAttributesSyntax) {
  struct Case {
    const char* option;
    const char* value;
    const char* sent;     // the NAME-default sent, as "syntax value"; null when refused
    const char* refusal;  // part of the message when refused
  };
  const Case cases[] = {
      {"print-quality", "high", "enum high", nullptr},
      {"print-quality", "4", "enum normal", nullptr},
      {"print-quality", "6", nullptr, "the values are: draft, normal, high."},
      {"print-quality", "best", nullptr, "the values are: draft, normal, high."},
      {"printer-resolution", "406dpi", "resolution 406dpi", nullptr},
      {"printer-resolution", "203x203dpi", "resolution 203dpi", nullptr},
      {"printer-resolution", "360x180dpi", "resolution 360x180dpi", nullptr},
      {"printer-resolution", "360x360dpi", nullptr, "the values are: 203dpi, 406dpi, 360x180dpi."},
      {"printer-resolution", "300dpi", nullptr, "the values are: 203dpi, 406dpi, 360x180dpi."},
      {"printer-resolution", "406", nullptr, "the values are: 203dpi, 406dpi, 360x180dpi."},
      {"tavro-cutter", "no-cut", "keyword no-cut", nullptr},
      {"tavro-cutter", "never", nullptr, "the values are: no-cut, cut-after-each-page."},
      {"tavro-flag", "false", "boolean false", nullptr},
      {"tavro-flag", "true", "boolean true", nullptr},
      {"tavro-flag", "yes", nullptr, "tavro-flag=yes is not supported"},
      {"tavro-label-left", "-30", "integer -30", nullptr},
      {"tavro-label-left", "31", nullptr, "the values are: -30 to 30."},
      {"tavro-label-left", "1.5", nullptr, "the values are: -30 to 30."},
      {"tavro-passes", "4", "integer 4", nullptr},
      {"tavro-passes", "3", nullptr, "the values are: 1, 2, 4."},
  };
  ipp_t* printer = PrinterAttributes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + "=" + c.value);
    cups_option_t option{const_cast<char*>(c.option), const_cast<char*>(c.value)};
    // A new request for each case keeps a default added by an earlier case from being found in a
    // later one; the printer's attributes are shared.
    ipp_t* request = ippNew();
    const std::string message = AddPrinterSettings(printer, 1, &option, request);
    // The check alone must agree with the outcome expected of AddPrinterSettings for the same
    // value.
    EXPECT_EQ(ValueSupported(printer, c.option, c.value), c.sent != nullptr);
    // IPP_TAG_ZERO matches any syntax, so a default sent in the wrong one is still found and shows
    // up in the comparison of tags below.
    ipp_attribute_t* sent =
        ippFindAttribute(request, (std::string(c.option) + "-default").c_str(), IPP_TAG_ZERO);
    if (c.sent) {
      EXPECT_EQ(message, "");
      // This has to stop the test, since the lines below read the attribute.
      ASSERT_NE(sent, nullptr);
      char text[64];
      ippAttributeString(sent, text, sizeof text);
      // The tag's name and the value's text are joined, so "print-quality=4" has to come out as
      // "enum normal".
      EXPECT_EQ(std::string(ippTagString(ippGetValueTag(sent))) + " " + text, c.sent);
    } else {
      EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
      // A refused value must leave no default behind in the request.
      EXPECT_EQ(sent, nullptr);
    }
    ippDelete(request);
  }
  ippDelete(printer);
}

}  // namespace
}  // namespace tavro::app::testing
