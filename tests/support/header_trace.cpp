/*
 * Turns the text that ffmpeg's trace_headers filter prints into a list of header records.
 * run_trace reads the output line by line: a title line selects the group and may open a record,
 * and the field lines after it go into the record that is open. Extension titles open none, so
 * their fields join the sequence, group or picture header before them. trace_streams finds input
 * files, and ffmpeg_available tells whether the tool can be run at all.
 */
#include "support/header_trace.h"

#ifndef _WIN32

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace zelnar {
namespace test {

bool run_trace(const std::string &stream, std::vector<Record> *records) {
  // The trace arrives on standard error, so 2>&1 is needed to bring it into the pipe.
  const std::string command = "ffmpeg -hide_banner -nostdin -v info -f mpegvideo -c:v mpeg2video -i '" + stream +
                              "' -c:v copy -bsf:v trace_headers -f null - 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[4096];
  bool in_packets = false;
  std::string group, last_load;
  Record *current = nullptr;
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const size_t tag = text.find("[trace_headers @ ");
    if (tag == std::string::npos) continue;
    const size_t close = text.find("] ", tag);
    if (close == std::string::npos) continue;
    text = text.substr(close + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.compare(0, 7, "Packet:") == 0) {
      // Headers traced before the first packet line are skipped and make no records.
      in_packets = true;
      continue;
    }
    if (!in_packets || text.empty()) continue;
    if (!isdigit(static_cast<unsigned char>(text[0]))) {
      group = text;
      if (group == "Sequence Header" || group == "Group of Pictures Header" || group == "Picture Header") {
        records->push_back(Record());
        // push_back may move the records, so current is taken afresh after each one.
        current = &records->back();
        current->kind = group == "Sequence Header" ? "seq" : group == "Picture Header" ? "pic" : "gop";
      } else if (group == "Slice Header" || group == "Sequence End") {
        // Closes the record, so slice fields do not land in the picture's.
        current = nullptr;
      }
      continue;
    }
    if (!current || group == "Extension Data") continue;
    std::istringstream fields(text);
    std::string position, name, bits, equals;
    long value = 0;
    fields >> position >> name >> bits >> equals >> value;
    // Lines not shaped as position, name, bits, "=", value are skipped.
    if (equals != "=") continue;
    if (group == "User Data") {
      if (name.compare(0, 10, "user_data[") == 0) current->user_data.push_back(static_cast<uint8_t>(value));
      continue;
    }
    // The trace prints the chroma intra matrix of a quant matrix extension under the name of the
    // intra matrix: name it by the load flag in front of it.
    if (name.compare(0, 5, "load_") == 0) last_load = name;
    if (group == "Quant Matrix Extension" && name.compare(0, 22, "intra_quantiser_matrix") == 0 &&
        last_load == "load_chroma_intra_quantiser_matrix") {
      name = "chroma_" + name;
    }
    // The group prefix keeps equal names in different headers apart; a repeated key keeps its last
    // value.
    current->fields[group + ":" + name] = value;
  }
  // On failure, records read so far stay in the list.
  return pclose(pipe) == 0;
}

std::vector<std::string> trace_streams() {
  std::vector<std::string> streams;
  namespace fs = std::filesystem;
  for (const std::string &dir :
       {std::string(ZELNAR_SHARED_DIR) + "/conformance", std::string(ZELNAR_SOURCE_DIR) + "/tests/data"}) {
    // With an error code, a missing directory is skipped instead of throwing.
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    for (const auto &entry : fs::directory_iterator(dir, error)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".m2v" || ext == ".m1v" || ext == ".mpv") streams.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified, so sorting makes runs repeatable.
  std::sort(streams.begin(), streams.end());
  return streams;
}

bool ffmpeg_available() { return system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

}  // namespace test
}  // namespace zelnar

#endif
