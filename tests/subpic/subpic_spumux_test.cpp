// Real sub-picture units: spumux (dvdauthor) codes PNG images into a program stream, ffmpeg copies
// the units out, and the stream's CMD_GET_FRAME output is compared pixel by pixel with spuunmux's
// decode of the same units and with the images that went in; the timing is compared with ffmpeg's
// display times. Linux only, skipped when dvdauthor or ffmpeg is not installed.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "harness/random.h"
#include "subpic/subpic_support.h"
#include "support/file_bytes.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::Random;
using test::read_file;
using test::SubpicUnderTest;
using test::write_file;

// Asks the shell through `command -v` and throws its output away, so the exit status alone
// decides: 0 means the tool was found on the path.
bool have(const char *tool) { return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command; false when it fails, with its messages in *log when log is given.
bool run(const std::string &command, std::string *log = nullptr) {
  std::string text;
  // The parentheses make the outer redirections cover a compound command such as `cd ... &&
  // spuunmux ...`. Their order matters: stderr goes to the pipe first, then stdout is dropped, so
  // only messages are read here. A redirection inside the command, such as spumux's output file,
  // still takes effect.
  FILE *pipe = popen(("(" + command + ") 2>&1 >/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  // The pipe has been read to its end, so the command cannot block on a full pipe. pclose gives
  // the wait status, which is 0 only for a normal exit with code 0.
  const bool ok = pclose(pipe) == 0;
  if (log != nullptr) *log = text;
  return ok;
}

// Returns what the command prints on stdout and ignores its exit status. A failing tool therefore
// shows up as too few numbers, which the callers catch by checking counts before they index.
std::string output_of(const std::string &command) {
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  pclose(pipe);
  return text;
}

struct Rgba {
  uint8_t r, g, b, a;
  // Packs the colour into one integer for use as a map key, red in the top byte: {0, 0, 255, 136}
  // becomes 0x0000FF88.
  uint32_t key() const { return uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | a; }
};

// An image of at most four colours, one of them (or none) fully transparent.
struct Image {
  int width, height;
  int x, y;  // where the XML places it
  std::vector<Rgba> pixels;
  // Coordinates outside the image read as transparent. The comparison in check() depends on this,
  // because it converts area positions to image positions, and these may be negative or too large.
  Rgba at(int px, int py) const {
    if (px < 0 || py < 0 || px >= width || py >= height) return Rgba{0, 0, 0, 0};
    return pixels[static_cast<size_t>(py) * width + px];
  }
};

enum class Pattern { NOISE, STRIPES, LONG_RUNS };

Image make_image(int width, int height, int x, int y, const std::vector<Rgba> &colours, Pattern pattern,
                 uint32_t seed) {
  Image image{width, height, x, y, {}};
  Random rng(seed);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      int v;
      switch (pattern) {
        case Pattern::NOISE:
          v = rng.range(0, 3);
          break;
        case Pattern::STRIPES:
          // Bands 7 pixels wide that shift every 3 lines, with a random bit mixing two
          // neighbouring colours. At px 20, py 7 the sum is 2 + 2 + (0 or 1), so v is 0 or 1.
          v = (px / 7 + py / 3 + rng.range(0, 1)) % 4;
          break;
        default:
          // At width 720 the value changes at px 180, 360 and 540, and moves on by one every 8
          // lines: px 400, py 17 gives (2 + 2) % 4 = 0.
          v = px < 3 ? 0 : (px * 4 / width + py / 8) % 4;
          break;  // runs of up to a quarter line
      }
      // With three colours a v of 3 wraps to colour 0, so a NOISE image then gets its first colour
      // about twice as often as the others.
      image.pixels.push_back(colours[static_cast<size_t>(v) % colours.size()]);
    }
  }
  // Transparent borders, which spumux leaves out of the unit's area.
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      // Clears the top two lines and the left four columns whatever the pattern put there; a 15 x
      // 7 image keeps at most 11 x 5 visible pixels.
      if (py < 2 || px < 4) image.pixels[static_cast<size_t>(py) * width + px] = Rgba{0, 0, 0, 0};
    }
  }
  return image;
}

// Hours and minutes are fixed at zero, so the time must stay below 60 seconds: 460 becomes
// 00:00:04.60.
std::string clock_text(int centiseconds) {
  char text[32];
  snprintf(text, sizeof text, "00:00:%02d.%02d", centiseconds / 100, centiseconds % 100);
  return text;
}

// spuunmux's script: one spu line per unit, with its image and offsets.
struct Extracted {
  std::string image;
  int x = -1, y = -1;
};

// Finds tags by plain text search. The space after `<spu` keeps `<subpictures` and similar names
// from matching. The order of the tags is kept, since check() pairs entry i with unit i.
std::vector<Extracted> parse_script(const std::string &xml) {
  std::vector<Extracted> spus;
  size_t at = 0;
  while ((at = xml.find("<spu ", at)) != std::string::npos) {
    const size_t end = xml.find('>', at);
    const std::string tag = xml.substr(at, end - at);
    auto attribute = [&](const char *name) {
      // Searches for the name with its equals sign and quote; the value then starts two characters
      // past the name. An absent attribute gives an empty string, which atoi below turns into 0.
      const size_t p = tag.find(std::string(name) + "=\"");
      if (p == std::string::npos) return std::string();
      const size_t q = p + strlen(name) + 2;
      return tag.substr(q, tag.find('"', q) - q);
    };
    Extracted e;
    e.image = attribute("image");
    e.x = atoi(attribute("xoffset").c_str());
    e.y = atoi(attribute("yoffset").c_str());
    spus.push_back(e);
    at = end;
  }
  return spus;
}

// Collects every decimal integer in the text and steps over whatever lies between them, so
// "196,58" followed by a newline gives 196 and 58.
std::vector<long long> numbers_of(const std::string &text) {
  std::vector<long long> values;
  const char *p = text.c_str();
  while (*p != 0) {
    char *end;
    const long long v = strtoll(p, &end, 10);
    // strtoll leaves end at p when no number starts there; moving on one character keeps the loop
    // from standing still.
    if (end == p) {
      ++p;
    } else {
      values.push_back(v);
      p = end;
    }
  }
  return values;
}

struct Spu {
  Image image;
  int start_cs, end_cs;  // XML times in hundredths of a second
};

// One run of the whole chain. The pal flag selects frame size, frame rate and XML format, and the
// position of a unit in spus is its index in every later comparison.
struct Case {
  const char *what;
  bool pal;
  std::vector<Spu> spus;
};

// Gives each test its own temporary directory for the generated files and removes it afterwards,
// also when an assertion ended the test early.
class SpumuxUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"spumux", "spuunmux", "ffmpeg", "ffprobe"}) {
      if (!have(tool)) GTEST_SKIP() << tool << " is not installed (Debian: dvdauthor, ffmpeg)";
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array. dir_ is set
    // only after success.
    char dir[] = "/tmp/zelnar_spumux_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when no directory was made and dir_ is still
    // empty.
    if (!dir_.empty()) run("rm -rf '" + dir_ + "'");
  }

  void check(const Case &c);

  std::string dir_;
};

void SpumuxUnits::check(const Case &c) {
  const std::string d = dir_ + "/" + (c.pal ? "pal" : "ntsc");
  ASSERT_TRUE(run("mkdir -p '" + d + "'"));
  const std::string base = d + "/base.mpg";
  const std::string video = c.pal ? "color=black:s=720x576:r=25" : "color=black:s=720x480:r=30000/1001";
  // Eight seconds of black video carry the sub-pictures, longer than the last end time used below,
  // 4.60 s. -nostdin keeps ffmpeg from reading the test's own input.
  ASSERT_TRUE(run("ffmpeg -v error -nostdin -y -f lavfi -i " + video + " -t 8 -target " +
                  (c.pal ? "pal-dvd" : "ntsc-dvd") + " '" + base + "'"));

  std::string xml = std::string("<subpictures format=\"") + (c.pal ? "PAL" : "NTSC") + "\"><stream>\n";
  for (size_t i = 0; i < c.spus.size(); ++i) {
    const Image &image = c.spus[i].image;
    Bytes raw;
    for (const Rgba &p : image.pixels) raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
    const std::string name = d + "/in" + std::to_string(i);
    ASSERT_TRUE(write_file(name + ".rgba", raw));
    ASSERT_TRUE(run("ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt rgba -s " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " -i '" + name + ".rgba' '" + name + ".png'"));
    xml += "<spu start=\"" + clock_text(c.spus[i].start_cs) + "\" end=\"" + clock_text(c.spus[i].end_cs) +
           "\" image=\"" + name + ".png\" xoffset=\"" + std::to_string(image.x) + "\" yoffset=\"" +
           std::to_string(image.y) + "\"/>\n";
  }
  xml += "</stream></subpictures>\n";
  ASSERT_TRUE(write_file(d + "/spu.xml", Bytes(xml.begin(), xml.end())));
  const std::string muxed = d + "/with_spu.mpg";
  std::string log;
  ASSERT_TRUE(run("spumux -m dvd '" + d + "/spu.xml' < '" + base + "' > '" + muxed + "'", &log)) << c.what << "\n"
                                                                                                 << log;
  // Copying to the data format writes the units back to back with no container around them, so the
  // push loop can walk the file by the units' own sizes.
  ASSERT_TRUE(
      run("ffmpeg -v error -nostdin -y -i '" + muxed + "' -map 0:s:0 -c:s copy -f data '" + d + "/units.spu'", &log))
      << c.what << "\n"
      << log;
  // spuunmux is run inside the directory so that sp.xml and its images land there; the image names
  // in the script are resolved against d later.
  ASSERT_TRUE(run("cd '" + d + "' && spuunmux -o sp '" + muxed + "'"));

  // Start times: the units' presentation time stamps (90 HZ), 300 ticks of 27 MHz each. End
  // times as ffmpeg reports them: milliseconds after the start.
  const std::vector<long long> pts = numbers_of(
      output_of("ffprobe -v error -select_streams s:0 -show_entries packet=pts -of csv=p=0 '" + muxed + "'"));
  const std::vector<long long> end_ms = numbers_of(output_of(
      "ffprobe -v error -select_streams s:0 -show_entries subtitle=end_display_time -of csv=p=0 '" + muxed + "'"));
  const Bytes units = read_file(d + "/units.spu");
  const std::vector<Extracted> extracted = parse_script(
      std::string(reinterpret_cast<const char *>(read_file(d + "/sp.xml").data()), read_file(d + "/sp.xml").size()));
  // The counts must agree before anything is indexed by unit number; a tool that failed or lost a
  // unit stops the test here.
  ASSERT_EQ(pts.size(), c.spus.size()) << c.what;
  ASSERT_EQ(end_ms.size(), c.spus.size()) << c.what;
  ASSERT_EQ(extracted.size(), c.spus.size()) << c.what;

  // The units one after the other, each pushed in pieces of a few hundred bytes.
  SubpicUnderTest s(c.pal);
  ASSERT_NE(s.stream, nullptr);
  std::vector<int64_t> starts;
  size_t at = 0;
  for (size_t i = 0; i < c.spus.size(); ++i) {
    ASSERT_LE(at + 4, units.size());
    // The first two bytes hold the unit's size, high byte first: 0x04 0xD2 is 1234. The size
    // includes these bytes, so it also leads to the next unit.
    const size_t size = static_cast<size_t>(units[at] << 8 | units[at + 1]);
    starts.push_back(pts[i] * 300);
    // The start time applies to the unit being received, so it has to be set before the push that
    // completes it.
    s.set_start(starts.back());
    size_t done = 0;
    int completed = 0;
    while (done < size) {
      // A piece never crosses the unit's end: 800 bytes go in as 333, 333 and 134. The assertion
      // on taken stops a push that accepts nothing from looping for ever.
      const size_t piece = size - done < 333 ? size - done : 333;
      const int32_t taken = s.push(units.data() + at + done, static_cast<int32_t>(piece));
      ASSERT_GT(taken, 0);
      done += static_cast<size_t>(taken);
      // Each push with data starts from a cleared status, so the unit flag must show up after
      // exactly one piece, the last.
      if (s.command(CMD_GET_STATUS) == SUBPIC_STATUS_UNIT) ++completed;
    }
    EXPECT_EQ(completed, 1) << c.what << ": unit " << i;
    at += size;
  }
  EXPECT_EQ(at, units.size());

  const int64_t period = subpic_frame_period(c.pal);
  int64_t last_end = -1;
  for (size_t i = 0; i < c.spus.size(); ++i) {
    const std::string what = std::string(c.what) + ", unit " + std::to_string(i);
    // The end time: the last sequence's delay, counted in whole frames plus one.
    const SubpicUnit &unit = s.decoder().units[i];
    const int64_t reported = end_ms[i] * 27000;
    // One millisecond of slack on both sides absorbs ffmpeg's rounding, and the upper bound adds a
    // frame. For 1000 ms in PAL the accepted length runs from 26973000 to 28107000 ticks.
    EXPECT_GE(unit.end - starts[i], reported - 27000) << what;
    EXPECT_LE(unit.end - starts[i], reported + period + 27000) << what;
    last_end = unit.end > last_end ? unit.end : last_end;
    s.set_time(unit.end + 1);
    Bytes sink(1024 * 1024);
    SubpicRect rect;
    if (i + 1 == c.spus.size()) {
      EXPECT_EQ(s.get_frame(sink.data(), &rect), 1) << what << ": after its end";
    }

    // At the end time the last sequence turns the display off: the rect is filled, the buffer
    // keeps what it held.
    {
      s.set_time(unit.end);
      Bytes untouched(1024 * 1024, 0xEE);
      // Cleared before the call, so that a rect left over from an earlier request cannot satisfy
      // the width check.
      memset(&rect, 0, sizeof rect);
      EXPECT_EQ(s.get_frame(untouched.data(), &rect), 0) << what << ": at its end";
      EXPECT_EQ(untouched, Bytes(1024 * 1024, 0xEE)) << what << ": display off at its end";
      EXPECT_GT(rect.width, 0) << what;
    }

    // The picture at the unit's start, and again just before its end.
    for (const int64_t time : {starts[i], unit.end - 1}) {
      s.set_time(time);
      Bytes rendered(1024 * 1024, 0xEE);
      memset(&rect, 0, sizeof rect);
      ASSERT_EQ(s.get_frame(rendered.data(), &rect), 0) << what;
      // Rows follow each other without gaps, which is what lets one index k address both pictures
      // below.
      EXPECT_EQ(rect.pitch, rect.width);
      const Extracted &e = extracted[i];
      EXPECT_EQ(rect.x, e.x) << what;
      EXPECT_EQ(rect.y, e.y) << what;
      const std::string png = d + "/" + e.image;
      const std::vector<long long> size =
          numbers_of(output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + png + "'"));
      ASSERT_EQ(size.size(), 2u) << png;
      ASSERT_EQ(rect.width, size[0]) << what;
      ASSERT_EQ(rect.height, size[1]) << what;
      ASSERT_TRUE(run("ffmpeg -v error -nostdin -y -i '" + png + "' -f rawvideo -pix_fmt rgba '" + png + ".rgba'"));
      const Bytes theirs = read_file(png + ".rgba");
      ASSERT_EQ(theirs.size(), static_cast<size_t>(rect.width) * rect.height * 4) << what;
      // The byte just behind the last row must still hold the 0xEE fill.
      EXPECT_EQ(rendered[static_cast<size_t>(rect.width) * rect.height], 0xEE) << what << ": written past the area";

      // spuunmux: alpha = 17 x contrast, and one colour per palette index. The original image: one
      // rendered byte per colour, a distinct one for each, and contrast 0 exactly where it is clear.
      std::map<uint8_t, uint32_t> index_colour;
      // Two maps, one for each direction, are needed to prove a one-to-one match: the first
      // catches a colour rendered as two bytes, the second catches two colours merged into one
      // byte.
      std::map<uint32_t, uint8_t> image_byte;
      std::map<uint8_t, uint32_t> byte_image;
      int mismatches = 0;
      for (int py = 0; py < rect.height; ++py) {
        for (int px = 0; px < rect.width; ++px) {
          const size_t k = static_cast<size_t>(py) * rect.width + px;
          const uint8_t ours = rendered[k];
          const uint8_t *t = &theirs[4 * k];
          const uint32_t their_colour = uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | t[2];
          // The high four bits are the contrast and the low four the palette index. Contrast 8
          // gives alpha 136 and contrast 15 gives 255.
          bool ok = t[3] == 17 * (ours >> 4);
          // emplace leaves an existing entry alone, so the first pixel with an index fixes its
          // colour and later pixels are compared with that.
          auto known = index_colour.emplace(static_cast<uint8_t>(ours & 15), their_colour);
          ok = ok && known.first->second == their_colour;
          // Goes from area to frame to image coordinates: with the area at x 104 and the image at
          // 100, px 0 reads image column 4.
          const Rgba in = c.spus[i].image.at(rect.x + px - c.spus[i].image.x, rect.y + py - c.spus[i].image.y);
          ok = ok && (in.a == 0) == ((ours >> 4) == 0);
          if (in.a != 0) {
            auto forward = image_byte.emplace(in.key(), ours);
            auto backward = byte_image.emplace(ours, in.key());
            ok = ok && forward.first->second == ours && backward.first->second == in.key();
          }
          // Every mismatch is counted but only the first five are printed, so a wholly wrong
          // picture does not flood the log.
          if (!ok && ++mismatches <= 5) {
            ADD_FAILURE() << what << ": pixel (" << px << ", " << py << ") ours 0x" << std::hex << int{ours}
                          << ", spuunmux rgba " << their_colour << "/" << std::dec << int{t[3]} << ", image alpha "
                          << int{in.a};
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << what;
      // Every visible pixel of the image lies inside the area.
      for (int py = 0; py < c.spus[i].image.height; ++py) {
        for (int px = 0; px < c.spus[i].image.width; ++px) {
          if (c.spus[i].image.at(px, py).a == 0) continue;
          const int fx = c.spus[i].image.x + px, fy = c.spus[i].image.y + py;
          ASSERT_TRUE(fx >= rect.x && fx < rect.x + rect.width && fy >= rect.y && fy < rect.y + rect.height)
              << what << ": image pixel (" << px << ", " << py << ") outside the area";
        }
      }
    }
  }
  // last_end is the largest end over all units, not simply the end of the last one.
  EXPECT_EQ(s.last_end_time(), last_end) << c.what;
}

const Rgba CLEAR = {0, 0, 0, 0};
const Rgba WHITE = {255, 255, 255, 255};
const Rgba BLACK = {0, 0, 0, 255};
const Rgba RED = {255, 0, 0, 255};
const Rgba HALF_BLUE = {0, 0, 255, 136};
const Rgba FAINT_GREEN = {0, 255, 0, 51};

// The images include odd sizes and offsets, one as wide as the frame, and a small one near the
// right edge (701 + 15 = 716 of 720) with only three colours.
TEST_F(SpumuxUnits, PalUnitsMatchSpuunmuxAndTheImages) {
  check({"PAL",
         true,
         {{make_image(200, 60, 100, 400, {CLEAR, WHITE, BLACK, RED}, Pattern::STRIPES, 1), 50, 150},
          {make_image(61, 33, 33, 71, {CLEAR, WHITE, HALF_BLUE, FAINT_GREEN}, Pattern::NOISE, 2), 200, 280},
          {make_image(720, 96, 0, 470, {CLEAR, BLACK, WHITE, RED}, Pattern::LONG_RUNS, 3), 300, 420},
          {make_image(15, 7, 701, 5, {CLEAR, RED, WHITE}, Pattern::NOISE, 4), 450, 460}}});
}

TEST_F(SpumuxUnits, NtscUnitsMatchSpuunmuxAndTheImages) {
  check({"NTSC",
         false,
         {{make_image(333, 41, 17, 420, {CLEAR, WHITE, BLACK, HALF_BLUE}, Pattern::STRIPES, 5), 40, 140},
          {make_image(700, 120, 10, 350, {CLEAR, WHITE, BLACK, RED}, Pattern::LONG_RUNS, 6), 160, 330}}});
}

}  // namespace
}  // namespace zelnar

#endif  // !_WIN32
