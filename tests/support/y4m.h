// YUV4MPEG2 (Y4M) files: the decode tool writes its pictures as Y4M (4:2:0 and 4:2:2), and the
// tests read them back to compare with the reference decodes.
//
// A file is one header line, "YUV4MPEG2" followed by space-separated parameters (W width, H height,
// F rate as n:d, I interlacing p/t/b/m, A sample aspect as n:d, C chroma, X anything), then per
// picture a "FRAME" line (parameters allowed and ignored) and the packed planes Y, Cb, Cr.
#ifndef ZELNAR_TESTS_SUPPORT_Y4M_H
#define ZELNAR_TESTS_SUPPORT_Y4M_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "support/decoded_picture.h"

namespace zelnar {
namespace test {

struct Y4mHeader {
  int width = 0, height = 0;
  ChromaFormat chroma = ChromaFormat::CHROMA_420;
  int rate_num = 25, rate_den = 1;
  char interlace = 'p';                // 'p' progressive, 't' top field first, 'b' bottom first, 'm' mixed
  int aspect_num = 0, aspect_den = 0;  // 0:0 unknown; not written when 0:0
  // The C parameter's value: "420jpeg", "420mpeg2", "420paldv", "420", "422" or "444". Empty when
  // writing: "420jpeg" (the format's default siting), "422" or "444" from chroma. Reading fills it
  // ("420jpeg" when the file has no C parameter).
  std::string chroma_tag;
};

// The header line, with its line feed.
std::string y4m_header_line(const Y4mHeader &header);
// Appends "FRAME\n" and the picture's packed planes.
void y4m_append_frame(const DecodedPicture &picture, std::vector<uint8_t> *out);

// Writes a Y4M file picture by picture.
class Y4mWriter {
 public:
  Y4mWriter() = default;
  ~Y4mWriter();
  Y4mWriter(const Y4mWriter &) = delete;
  Y4mWriter &operator=(const Y4mWriter &) = delete;
  bool open(const std::string &path, const Y4mHeader &header);
  // Fails when the picture's size or chroma format is not the header's.
  bool write(const DecodedPicture &picture);
  bool close();  // false when any write failed

 private:
  FILE *file_ = nullptr;
  Y4mHeader header_;
  bool failed_ = false;
};

bool parse_y4m(const std::vector<uint8_t> &bytes, Y4mHeader *header, std::vector<DecodedPicture> *pictures,
               std::string *error);
bool read_y4m(const std::string &path, Y4mHeader *header, std::vector<DecodedPicture> *pictures, std::string *error);

}  // namespace test
}  // namespace zelnar

#endif
