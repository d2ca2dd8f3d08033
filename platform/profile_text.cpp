/*
 * Searches ini text for one key and converts values to integers, without allocating or keeping
 * state. profile_text_lookup walks the text line by line, tracking whether the current section
 * matches, and narrows pointer pairs with trim instead of copying. Only the matched value is
 * copied out.
 */
#include "platform/profile_text.h"

namespace zelnar {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Counting '\r' as blank lets trim drop it from files with CRLF line ends.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// a is a slice with a length, b a terminated string. The last test rejects a longer b, so "CPU"
// does not match "CPUFeatures".
bool equal_nocase(const char *a, uint32_t a_length, const char *b) {
  uint32_t i = 0;
  for (; i < a_length; ++i) {
    if (b[i] == '\0' || lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return b[i] == '\0';
}

void trim(const char *&begin, const char *&end) {
  while (begin < end && is_blank(*begin)) ++begin;
  while (end > begin && is_blank(end[-1])) --end;
}

}  // namespace

bool profile_text_lookup(const char *text, uint32_t length, const char *section, const char *key, char *out,
                         uint32_t size) {
  if (text == nullptr || section == nullptr || key == nullptr) return false;
  const char *p = text;
  const char *const text_end = text + length;
  bool in_section = false;
  while (p < text_end) {
    const char *line = p;
    while (p < text_end && *p != '\n') ++p;
    const char *line_end = p;
    // Advancing here lets each continue below go on with the next line.
    if (p < text_end) ++p;  // past the line feed
    trim(line, line_end);
    if (line == line_end || *line == ';' || *line == '#') continue;
    if (*line == '[') {
      const char *close = line + 1;
      while (close < line_end && *close != ']') ++close;
      const char *name = line + 1;
      const char *name_end = close;
      trim(name, name_end);
      // Set anew at each header, so a section that occurs twice is searched in both places.
      in_section = equal_nocase(name, static_cast<uint32_t>(name_end - name), section);
      continue;
    }
    if (!in_section) continue;
    // Splits at the first '=', so a=b=c gives the value b=c.
    const char *equals = line;
    while (equals < line_end && *equals != '=') ++equals;
    if (equals == line_end) continue;
    const char *name = line;
    const char *name_end = equals;
    trim(name, name_end);
    if (!equal_nocase(name, static_cast<uint32_t>(name_end - name), key)) continue;
    const char *value = equals + 1;
    const char *value_end = line_end;
    trim(value, value_end);
    // The length test keeps a lone quote from matching itself as both ends.
    if (value_end - value >= 2 && (*value == '"' || *value == '\'') && value_end[-1] == *value) {
      ++value;
      --value_end;
    }
    // A null out or a zero size only tests that the key exists.
    if (out != nullptr && size > 0) {
      uint32_t n = static_cast<uint32_t>(value_end - value);
      if (n > size - 1) n = size - 1;
      for (uint32_t i = 0; i < n; ++i) out[i] = value[i];
      out[n] = '\0';
    }
    return true;
  }
  return false;
}

int32_t profile_parse_int(const char *value) {
  if (value == nullptr) return 0;
  while (*value == ' ' || *value == '\t') ++value;
  bool negative = false;
  if (*value == '-') {
    negative = true;
    ++value;
  }
  // Unsigned arithmetic wraps on overflow: 0xFFFFFFFF becomes -1, and -5 is formed as 0 - 5.
  uint32_t result = 0;
  if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value += 2;
    for (;; ++value) {
      const char c = *value;
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<uint32_t>(c - 'A' + 10);
      else
        break;
      result = result * 16u + digit;
    }
  } else {
    for (; *value >= '0' && *value <= '9'; ++value) result = result * 10u + static_cast<uint32_t>(*value - '0');
  }
  if (negative) result = 0u - result;
  return static_cast<int32_t>(result);
}

}  // namespace zelnar
