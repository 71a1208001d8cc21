// Damaged copies of a good printer stream, for the decoders' robustness tests.
#pragma once

#include <random>
#include <string>

namespace tavro::decode {

// Applies one to four random edits to `stream`: a character of `alphabet` inserted, up to eight
// characters erased, or one character overwritten with any byte.
inline std::string Damage(std::string stream, const std::string& alphabet, std::mt19937& random) {
  for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
    const size_t at = random() % (stream.size() + 1);
    switch (random() % 3) {
      case 0:
        stream.insert(at, 1, alphabet[random() % alphabet.size()]);
        break;
      case 1:
        if (at < stream.size()) stream.erase(at, 1 + random() % 8);
        break;
      default:
        if (at < stream.size()) stream[at] = static_cast<char>(random());
    }
  }
  return stream;
}

}  // namespace tavro::decode
