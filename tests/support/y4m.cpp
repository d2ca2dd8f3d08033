/*
 * Writes and reads uncompressed video as YUV4MPEG2: one text header line, then for each picture a
 * FRAME line and its packed planes. Y4mWriter streams pictures to a file and remembers failures
 * until the next open, while y4m_append_frame builds the same bytes in memory. Reading loads the
 * whole file and hands it to parse_y4m, which stops at the first thing it cannot accept and
 * describes it in the error text.
 */
#include "support/y4m.h"

#include <stdlib.h>
#include <string.h>

#include "support/oracle.h"

namespace zelnar {
namespace test {
namespace {

const char MAGIC[] = "YUV4MPEG2";
const char FRAME[] = "FRAME";

const char *default_chroma_tag(ChromaFormat chroma) {
  switch (chroma) {
    case ChromaFormat::CHROMA_420:
      return "420jpeg";
    case ChromaFormat::CHROMA_422:
      return "422";
    case ChromaFormat::CHROMA_444:
      return "444";
  }
  return "420jpeg";
}

bool chroma_from_tag(const std::string &tag, ChromaFormat *chroma) {
  // The 4:2:0 spellings all give the same format here; the caller keeps the exact tag in the
  // header's chroma_tag.
  if (tag == "420jpeg" || tag == "420mpeg2" || tag == "420paldv" || tag == "420")
    *chroma = ChromaFormat::CHROMA_420;
  else if (tag == "422")
    *chroma = ChromaFormat::CHROMA_422;
  else if (tag == "444")
    *chroma = ChromaFormat::CHROMA_444;
  else
    return false;
  return true;
}

// "n:d" with both parts decimal.
bool parse_ratio(const std::string &text, int *num, int *den) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  char *end;
  const long n = strtol(text.c_str(), &end, 10);
  // The number must end exactly at the colon: in "30x:1" strtol stops at 2 while the colon is at
  // 3, so the text is refused. A ratio of "0:0" passes.
  if (end != text.c_str() + colon) return false;
  const long d = strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || n < 0 || d < 0) return false;
  *num = static_cast<int>(n);
  *den = static_cast<int>(d);
  return true;
}

bool parse_size(const std::string &text, int *value) {
  char *end;
  const long v = strtol(text.c_str(), &end, 10);
  // Accepts 1 to 65535. A number too large for long comes back as the largest long and fails the
  // same range test.
  if (text.empty() || *end != '\0' || v <= 0 || v > 65535) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

std::string y4m_header_line(const Y4mHeader &header) {
  char text[160];
  snprintf(text, sizeof text, "%s W%d H%d F%d:%d I%c", MAGIC, header.width, header.height, header.rate_num,
           header.rate_den, header.interlace);
  std::string line = text;
  // The aspect is left out only when both parts are 0. A 720 by 576 header at 25:1 with interlace
  // p, aspect 1:1 and no tag of its own for 4:2:0 gives "YUV4MPEG2 W720 H576 F25:1 Ip A1:1
  // C420jpeg".
  if (header.aspect_num != 0 || header.aspect_den != 0)
    line += " A" + std::to_string(header.aspect_num) + ":" + std::to_string(header.aspect_den);
  line += " C" + (header.chroma_tag.empty() ? std::string(default_chroma_tag(header.chroma)) : header.chroma_tag);
  return line + "\n";
}

void y4m_append_frame(const DecodedPicture &picture, std::vector<uint8_t> *out) {
  out->insert(out->end(), FRAME, FRAME + strlen(FRAME));
  out->push_back('\n');
  picture.append_packed(out);
}

// The result of this close is lost; a caller that must know whether everything was written calls
// close itself first.
Y4mWriter::~Y4mWriter() { close(); }

bool Y4mWriter::open(const std::string &path, const Y4mHeader &header) {
  close();
  // Reset after close, which may have set it for the previous file.
  failed_ = false;
  header_ = header;
  file_ = fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  const std::string line = y4m_header_line(header);
  failed_ = fwrite(line.data(), 1, line.size(), file_) != line.size();
  return !failed_;
}

bool Y4mWriter::write(const DecodedPicture &picture) {
  // A picture that does not match the header is refused before a byte is written and does not set
  // failed_, so later matching pictures can still succeed.
  if (file_ == nullptr || picture.width != header_.width || picture.height != header_.height ||
      picture.chroma != header_.chroma)
    return false;
  std::vector<uint8_t> frame;
  y4m_append_frame(picture, &frame);
  if (fwrite(frame.data(), 1, frame.size(), file_) != frame.size()) failed_ = true;
  return !failed_;
}

bool Y4mWriter::close() {
  // Closing again repeats the result of the first close.
  if (file_ == nullptr) return !failed_;
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

// After a false return, header and pictures may still hold what was read before the error.
bool parse_y4m(const std::vector<uint8_t> &bytes, Y4mHeader *header, std::vector<DecodedPicture> *pictures,
               std::string *error) {
  *header = Y4mHeader();
  // The tag that stays in force when the header has no C parameter.
  header->chroma_tag = "420jpeg";
  pictures->clear();
  size_t at = 0;
  // Reads the text up to the next newline, without it, and moves at behind it; when there is no
  // newline, at stays where it was.
  auto line_at = [&](std::string *line) {
    const uint8_t *nl = static_cast<const uint8_t *>(memchr(bytes.data() + at, '\n', bytes.size() - at));
    if (nl == nullptr) return false;
    const size_t end = static_cast<size_t>(nl - bytes.data());
    line->assign(bytes.begin() + at, bytes.begin() + end);
    at = end + 1;
    return true;
  };
  std::string line;
  // The magic must be followed by a space or the line's end, so "YUV4MPEG2X" is refused.
  if (bytes.size() < strlen(MAGIC) || !line_at(&line) || line.compare(0, strlen(MAGIC), MAGIC) != 0 ||
      (line.size() > strlen(MAGIC) && line[strlen(MAGIC)] != ' ')) {
    *error = "not a YUV4MPEG2 file";
    return false;
  }
  bool have_width = false, have_height = false;
  size_t pos = strlen(MAGIC);
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    // In "YUV4MPEG2 W720 H576" the first parameter starts at 10 and ends at 14, which gives tag W
    // and value "720".
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    const char tag = line[pos];
    const std::string value = line.substr(pos + 1, end - pos - 1);
    bool ok = true;
    switch (tag) {
      case 'W':
        ok = have_width = parse_size(value, &header->width);
        break;
      case 'H':
        ok = have_height = parse_size(value, &header->height);
        break;
      case 'F':
        ok = parse_ratio(value, &header->rate_num, &header->rate_den);
        break;
      case 'A':
        ok = parse_ratio(value, &header->aspect_num, &header->aspect_den);
        break;
      case 'I':
        ok = value.size() == 1 && strchr("ptbm", value[0]) != nullptr;
        if (ok) header->interlace = value[0];
        break;
      case 'C':
        ok = chroma_from_tag(value, &header->chroma);
        if (ok) header->chroma_tag = value;
        break;
      // X parameters carry extensions and are accepted unread; an unknown letter is an error.
      case 'X':
        break;
      default:
        ok = false;
    }
    if (!ok) {
      *error = "bad or unsupported header parameter '" + line.substr(pos, end - pos) + "'";
      return false;
    }
    pos = end;
  }
  if (!have_width || !have_height) {
    *error = "header without W or H";
    return false;
  }
  const size_t size = DecodedPicture::packed_size(header->width, header->height, header->chroma);
  // A file that ends right after its header is valid and gives no pictures.
  while (at < bytes.size()) {
    // Parameters after "FRAME " are allowed and ignored.
    if (!line_at(&line) || line.compare(0, strlen(FRAME), FRAME) != 0 ||
        (line.size() > strlen(FRAME) && line[strlen(FRAME)] != ' ')) {
      *error = "picture " + std::to_string(pictures->size()) + " does not start with FRAME";
      return false;
    }
    // at never passes the end of the data, so the subtraction cannot wrap.
    if (bytes.size() - at < size) {
      *error = "picture " + std::to_string(pictures->size()) + " is cut short";
      return false;
    }
    pictures->push_back(DecodedPicture::from_packed(header->width, header->height, header->chroma, bytes.data() + at));
    at += size;
  }
  return true;
}

bool read_y4m(const std::string &path, Y4mHeader *header, std::vector<DecodedPicture> *pictures, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) {
    *error = "cannot read " + path;
    return false;
  }
  return parse_y4m(bytes, header, pictures, error);
}

}  // namespace test
}  // namespace zelnar
