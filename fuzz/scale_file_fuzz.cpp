// The scale loader: a whole table that holds, for every code listed, the weight of its last
// record and nothing more, or one refusal line that names a record inside the file.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "check.h"
#include "scale/scale_file.h"
#include "textfile/field_reader.h"
#include "textfile/numbers.h"

namespace tallymill::fuzz {
namespace {

constexpr std::string_view kPath = "fuzz-scale.csv";

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result<ScaleTable> got = parseScaleBytes(bytes, kPath);

  // A plain reading: the first fault in file order, otherwise the last weight of each code.
  FieldReader reader(bytes);
  Field f[2];
  std::uint64_t records = 0;
  std::string fault;
  bool negative = false;
  std::map<std::string, float> bySpelling;
  std::map<std::int32_t, float> byValue;
  std::map<std::int32_t, std::string> spellingOfValue;
  bool spellingClash = false, notWhole = false;
  std::int32_t maxCode = 0;
  while (fault.empty() && !reader.atEnd()) {
    ++records;
    const FieldFault ff = reader.nextRecord(f, 2);
    if (ff != FieldFault::kNone) {
      fault = recordFaultLine(refusalPrefix(InputFile::kScale), kPath, records, faultText(ff));
      break;
    }
    const auto code = f[0].text.empty() ? std::optional<std::int32_t>(0) : parseWholeNumber(f[0].text);
    if (code && *code < 0) {
      fault = recordFaultLine(refusalPrefix(InputFile::kScale), kPath, records,
                              "Invalid Code Value " + std::string(messageText(f[0].text)));
      negative = true;
      break;
    }
    float weight = 0;
    if (!f[1].text.empty()) {
      const DecimalParse p = parseSingle(f[1].text, weight);
      if (p != DecimalParse::kOk) {
        fault = recordFaultLine(refusalPrefix(InputFile::kScale), kPath, records,
                                "Scale Value " + std::string(messageText(f[1].text)) +
                                    (p == DecimalParse::kNotNumber ? " Not a Number" : " Out of Range"));
        break;
      }
      FUZZ_CHECK(std::isfinite(weight), f[1].text);
    }
    bySpelling[std::string(f[0].text)] = weight;
    if (code) {
      byValue[*code] = weight;
      maxCode = std::max(maxCode, *code);
      const auto [it, added] = spellingOfValue.emplace(*code, std::string(f[0].text));
      spellingClash = spellingClash || (!added && it->second != f[0].text);
    } else {
      notWhole = true;
    }
  }

  if (!got) {
    const std::string& line = statusLine(got.refusal());
    if (const auto record = recordOf(line, refusalPrefix(InputFile::kScale), kPath)) {
      FUZZ_CHECK(*record >= 1 && *record <= fieldBound(bytes) / 2 + 1, line);
      FUZZ_CHECK(withoutLineNumber(line) == fault, line + " / expected: " + fault);
      FUZZ_CHECK((got.refusal().kind == RefusalKind::kNegativeCode) == negative, line);
    } else {
      FUZZ_CHECK(fault.empty() && bySpelling.empty(), line);
      FUZZ_CHECK(line == std::string(refusalPrefix(InputFile::kScale)) + std::string(kPath) + " Holds No Records.",
                 line);
    }
    return 0;
  }
  FUZZ_CHECK(fault.empty(), "loaded, expected: " + fault);
  const ScaleTable& t = *got;
  // Each weight is also held exactly, as the number its text writes: read back as a single
  // value, that number is the weight (zero of either sign aside).
  const auto checkExact = [](const std::optional<ExactDecimal>& x, float weight, const std::string& key) {
    FUZZ_CHECK(x.has_value(), key + ": no exact weight");
    if (!x->fits) return;
    const std::string text = std::to_string(x->mantissa) + "e" + std::to_string(-std::int64_t{x->decimals});
    float back = 0;
    FUZZ_CHECK(parseSingle(text, back) == DecimalParse::kOk, key + ": " + text);
    FUZZ_CHECK(weight == 0.0f ? back == 0.0f : sameBits(back, weight), key + ": " + text);
  };
  FUZZ_CHECK(t.maxCode == maxCode, std::to_string(t.maxCode));
  FUZZ_CHECK(t.matchBySpelling == (spellingClash || notWhole), "wrong matching mode");
  FUZZ_CHECK(t.spellingNote.has_value() == t.matchBySpelling, "note and matching mode disagree");
  if (t.matchBySpelling) {
    FUZZ_CHECK(t.spellings.size() == bySpelling.size() && t.spellingValues.size() == bySpelling.size(),
               "spelling count");
    FUZZ_CHECK(t.codes.empty(), "codes kept by value as well");
    for (const auto& [spelling, weight] : bySpelling) {
      const auto v = t.valueOfSpelling(spelling);
      FUZZ_CHECK(v && sameBits(*v, weight), spelling);
      checkExact(t.exactValueOf(spelling, std::nullopt), weight, spelling);
    }
  } else {
    // The table grows with the codes listed, never with the largest code.
    FUZZ_CHECK(t.codes.size() == byValue.size() && t.values.size() == byValue.size(), "code count");
    FUZZ_CHECK(t.codes.capacity() <= 2 * records + 16, "the table grew beyond the codes listed");
    for (const auto& [code, weight] : byValue) {
      const auto v = t.valueOfCode(code);
      FUZZ_CHECK(v && sameBits(*v, weight), std::to_string(code));
      checkExact(t.exactValueOf({}, code), weight, std::to_string(code));
    }
    for (std::size_t i = 1; i < t.codes.size(); ++i) FUZZ_CHECK(t.codes[i - 1] < t.codes[i], "codes not ascending");
  }
  return 0;
}
