// The texts of the printer application's own attributes and values, as PAPPL strings files:
// the web pages show them in the user's language.
#include "models.h"

#include <cstring>

namespace tavro::app {

// Two tables of translated texts, one English and one Chinese, are handed to PAPPL under three
// language codes. Each entry pairs a key, either an attribute name alone or an attribute name, a
// dot and one of its values, with the text a user sees. Both tables carry the same keys in the
// same order, so a new key belongs in both. AddStrings walks a small list of path, language and
// text, loads the texts into the localisation and then swaps the resource for a plain one.
const char kStringsEn[] = R"STRINGS(
"tavro-threshold" = "Grey shading";
"tavro-threshold.much-lighter" = "Much lighter";
"tavro-threshold.lighter-3" = "Lighter (3)";
"tavro-threshold.lighter-2" = "Lighter (2)";
"tavro-threshold.lighter-1" = "Lighter (1)";
"tavro-threshold.normal" = "Normal";
"tavro-threshold.darker-1" = "Darker (1)";
"tavro-threshold.darker-2" = "Darker (2)";
"tavro-threshold.darker-3" = "Darker (3)";
"tavro-threshold.much-darker" = "Much darker";
"tavro-label-left" = "Move print sideways (mm, + to the right)";
"tavro-label-top" = "Move print up or down (mm, + down)";
"tavro-cutter" = "Cutter";
"tavro-cutter.no-cut" = "No cut";
"tavro-cutter.cut-after-each-page" = "Cut after each page";
"tavro-cash-drawer" = "Cash drawer";
"tavro-cash-drawer.keep-closed" = "Keep closed";
"tavro-cash-drawer.open-before-printing" = "Open before printing";
"tavro-min-red" = "Red ink for";
"tavro-min-red.any-reddish" = "Any reddish colour";
"tavro-min-red.reddish" = "Reddish colours";
"tavro-min-red.clear-reds" = "Clear reds";
"tavro-min-red.bright-reds" = "Bright reds";
"tavro-min-red.brightest-reds" = "Only the brightest reds";
"media-type.labels" = "Labels (printer setting)";
"media-type.labels-direct-thermal" = "Labels, direct thermal";
"media-type.labels-thermal-transfer" = "Labels, thermal transfer (ribbon)";
"media-type.continuous" = "Continuous paper";
"media.oe_2x1-label_2x1in" = "2 x 1 in";
"media.oe_2-25x1-25-label_2.25x1.25in" = "2.25 x 1.25 in";
"media.oe_3x2-label_3x2in" = "3 x 2 in";
"media.oe_4x2-label_4x2in" = "4 x 2 in";
"media.oe_4x3-label_4x3in" = "4 x 3 in";
"media.na_index-4x6_4x6in" = "4 x 6 in";
"media.om_40x25-label_40x25mm" = "40 x 25 mm";
"media.om_50x30-label_50x30mm" = "50 x 30 mm";
"media.om_60x40-label_60x40mm" = "60 x 40 mm";
"media.om_100x50-label_100x50mm" = "100 x 50 mm";
"media.om_100x150-label_100x150mm" = "100 x 150 mm";
"media.om_58x100-receipt_48x100mm" = "58 mm roll, 100 mm long";
"media.om_58x200-receipt_48x200mm" = "58 mm roll, 200 mm long";
"media.om_58x297-receipt_48x297mm" = "58 mm roll, 297 mm long";
"media.om_80x100-receipt_72x100mm" = "80 mm roll, 100 mm long";
"media.om_80x200-receipt_72x200mm" = "80 mm roll, 200 mm long";
"media.om_80x297-receipt_72x297mm" = "80 mm roll, 297 mm long";
"media.oe_fanfold-9-5x11_9.5x11in" = "Fanfold 9.5 x 11 in (241 x 279 mm)";
"media.oe_fanfold-9-5x5-5_9.5x5.5in" = "Fanfold 9.5 x 5.5 in (241 x 140 mm)";
"media.om_fanfold-241x93_241x93mm" = "Fanfold 241 x 93 mm (one third)";
)STRINGS";

// The keys stay untranslated because a lookup matches on them; only the right-hand side changes. A
// receipt size is shown by its roll, not by its page: om_58x100-receipt_48x100mm is 48 mm wide by
// its size name, yet its text says a 58 mm roll, 100 mm long, as in the English table.
const char kStringsZhCn[] = R"STRINGS(
"tavro-threshold" = "灰度深浅";
"tavro-threshold.much-lighter" = "浅很多";
"tavro-threshold.lighter-3" = "较浅 (3)";
"tavro-threshold.lighter-2" = "较浅 (2)";
"tavro-threshold.lighter-1" = "较浅 (1)";
"tavro-threshold.normal" = "正常";
"tavro-threshold.darker-1" = "较深 (1)";
"tavro-threshold.darker-2" = "较深 (2)";
"tavro-threshold.darker-3" = "较深 (3)";
"tavro-threshold.much-darker" = "深很多";
"tavro-label-left" = "打印内容左右移动（毫米，+ 向右）";
"tavro-label-top" = "打印内容上下移动（毫米，+ 向下）";
"tavro-cutter" = "切刀";
"tavro-cutter.no-cut" = "不切纸";
"tavro-cutter.cut-after-each-page" = "每页后切纸";
"tavro-cash-drawer" = "钱箱";
"tavro-cash-drawer.keep-closed" = "保持关闭";
"tavro-cash-drawer.open-before-printing" = "打印前打开";
"tavro-min-red" = "用红色打印";
"tavro-min-red.any-reddish" = "任何偏红的颜色";
"tavro-min-red.reddish" = "偏红的颜色";
"tavro-min-red.clear-reds" = "明显的红色";
"tavro-min-red.bright-reds" = "鲜红色";
"tavro-min-red.brightest-reds" = "仅最鲜艳的红色";
"media-type.labels" = "标签（打印机设置）";
"media-type.labels-direct-thermal" = "标签，热敏";
"media-type.labels-thermal-transfer" = "标签，热转印（碳带）";
"media-type.continuous" = "连续纸";
"media.oe_2x1-label_2x1in" = "2 x 1 英寸";
"media.oe_2-25x1-25-label_2.25x1.25in" = "2.25 x 1.25 英寸";
"media.oe_3x2-label_3x2in" = "3 x 2 英寸";
"media.oe_4x2-label_4x2in" = "4 x 2 英寸";
"media.oe_4x3-label_4x3in" = "4 x 3 英寸";
"media.na_index-4x6_4x6in" = "4 x 6 英寸";
"media.om_40x25-label_40x25mm" = "40 x 25 毫米";
"media.om_50x30-label_50x30mm" = "50 x 30 毫米";
"media.om_60x40-label_60x40mm" = "60 x 40 毫米";
"media.om_100x50-label_100x50mm" = "100 x 50 毫米";
"media.om_100x150-label_100x150mm" = "100 x 150 毫米";
"media.om_58x100-receipt_48x100mm" = "58 毫米卷纸，长 100 毫米";
"media.om_58x200-receipt_48x200mm" = "58 毫米卷纸，长 200 毫米";
"media.om_58x297-receipt_48x297mm" = "58 毫米卷纸，长 297 毫米";
"media.om_80x100-receipt_72x100mm" = "80 毫米卷纸，长 100 毫米";
"media.om_80x200-receipt_72x200mm" = "80 毫米卷纸，长 200 毫米";
"media.om_80x297-receipt_72x297mm" = "80 毫米卷纸，长 297 毫米";
"media.oe_fanfold-9-5x11_9.5x11in" = "连续纸 9.5 x 11 英寸（241 x 279 毫米）";
"media.oe_fanfold-9-5x5-5_9.5x5.5in" = "连续纸 9.5 x 5.5 英寸（241 x 140 毫米）";
"media.om_fanfold-241x93_241x93mm" = "连续纸 241 x 93 毫米（三等分）";
)STRINGS";

// Leaves each path holding a resource that carries no language. The texts are static arrays, so
// the pointers passed on stay valid for as long as the program runs.
void AddStrings(pappl_system_t* system) {
  struct File {
    const char* path;
    const char* language;
    const char* text;
  };
  // The Chinese table is registered twice, as zh_CN and as plain zh, so that either code finds it.
  // The paths must differ, because the loop removes and adds a resource by its path.
  const File files[] = {{"/en.strings", "en", kStringsEn},
                        {"/zh_CN.strings", "zh_CN", kStringsZhCn},
                        {"/zh.strings", "zh", kStringsZhCn}};
  for (const File& f : files) {
    // Adding a strings file loads its texts into the language's localisation, which the web
    // pages read. The file then stays as a plain resource: PAPPL 1.3.1 answers a
    // Get-Printer-Attributes by adding printer-strings-languages-supported to the printer's
    // own attributes whenever a resource carries a language, one more copy per request.
    papplSystemAddStringsData(system, f.path, f.language, f.text);
    // The removal has to stand between the two additions: after the first, so that the texts are
    // already in the localisation, and before the second, so that the path is free for the plain
    // resource.
    papplSystemRemoveResource(system, f.path);
    // The length is in bytes, not characters, and leaves out the closing NUL, so the served text
    // ends with the newline of its last entry.
    papplSystemAddResourceData(system, f.path, "text/strings", f.text, std::strlen(f.text));
  }
}

}  // namespace tavro::app
