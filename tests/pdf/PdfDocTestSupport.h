// Hand-built PDF files for the reader tests: objects with exact offsets and a
// closing cross-reference table or stream; the same files as other PDF
// writers rewrite them; qpdf's verdict on damage.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace pagrin::test {

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")
      : out_(std::move(header)) {}

  // Appends "n 0 obj" body "endobj"; returns the offset.
  int64_t Obj(int n, const std::string& body) {
    const int64_t at = static_cast<int64_t>(out_.size());
    offsets_[n] = at;
    out_ += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    return at;
  }
  // A stream object with its exact /Length.
  int64_t Stream(int n, const std::string& dictWithoutClose, const std::string& data) {
    return Obj(n, dictWithoutClose + "/Length " + std::to_string(data.size()) + ">>stream\n" +
                      data + "\nendstream");
  }
  void Raw(const std::string& bytes) { out_ += bytes; }
  int64_t Size() const { return static_cast<int64_t>(out_.size()); }
  int64_t OffsetOf(int n) const { return offsets_.at(n); }

  // Table for objects 0..max (missing numbers free), the trailer and the tail.
  // `freeNumbers` are listed free although they exist.
  std::string FinishTable(const std::string& trailerKeys,
                          const std::vector<int>& freeNumbers = {}) {
    const int64_t xref = Size();
    const int last = offsets_.empty() ? 0 : offsets_.rbegin()->first;
    std::string t = "xref\n0 " + std::to_string(last + 1) + "\n";
    for (int i = 0; i <= last; ++i) {
      const bool isFree = offsets_.count(i) == 0 ||
                          std::find(freeNumbers.begin(), freeNumbers.end(), i) != freeNumbers.end();
      t += isFree ? std::string(i == 0 ? "0000000000 65535 f\r\n" : "0000000000 00001 f\r\n")
                  : Pad(offsets_[i], 10) + " 00000 n\r\n";
    }
    t += "trailer\n<</Size " + std::to_string(last + 1) + trailerKeys + ">>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return out_ + t;
  }

  // An unfiltered cross-reference stream object `n` with /W [1 4 1] listing
  // `numbers` (type 1), then `compressed` (number -> object stream and index,
  // type 2); FinishAt closes the file with it.
  int64_t XrefStreamObject(int n, const std::vector<int>& numbers, const std::string& keys,
                           const std::string& w = "[1 4 1]",
                           const std::map<int, std::pair<int, int>>& compressed = {}) {
    std::string rows, index;
    for (int num : numbers) {
      rows += XrefRow('\x01', num == n ? Size() : offsets_.at(num), 0);
      index += std::to_string(num) + " 1 ";
    }
    for (const auto& [num, where] : compressed) {
      rows += XrefRow('\x02', where.first, where.second);
      index += std::to_string(num) + " 1 ";
    }
    return Stream(n, "<</Type/XRef/W" + w + "/Index[" + index + "]" + keys, rows);
  }
  // An unfiltered object stream `n` holding `objects` (number, text) in order;
  // `header` replaces its pairs of numbers when it is not empty.
  int64_t ObjectStream(int n, const std::vector<std::pair<int, std::string>>& objects,
                       const std::string& header = "") {
    std::string pairs, body;
    for (const auto& [num, text] : objects) {
      if (!body.empty()) body += '\n';
      pairs += std::to_string(num) + " " + std::to_string(body.size()) + " ";
      body += text;
    }
    const std::string head = header.empty() ? pairs : header;
    return Stream(n,
                  "<</Type/ObjStm/N " + std::to_string(objects.size()) + "/First " +
                      std::to_string(head.size()),
                  head + body);
  }
  std::string FinishAt(int64_t xref) {
    return out_ + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }

  // One row of a cross-reference stream with /W [1 4 1].
  static std::string XrefRow(char type, int64_t field2, int field3) {
    std::string row(1, type);
    for (int b = 3; b >= 0; --b) row += static_cast<char>((field2 >> (8 * b)) & 0xFF);
    return row + static_cast<char>(field3);
  }

  static std::string Pad(int64_t v, int digits) {
    std::string s = std::to_string(v);
    return std::string(static_cast<std::size_t>(digits) - std::min<std::size_t>(s.size(), digits),
                       '0') +
           s;
  }

 private:
  std::string out_;
  std::map<int, int64_t> offsets_;
};

// How the bytes of an update are laid out, for the tests of where a file ends.
enum class UpdateLayout {
  // A table whose trailer holds a string over several lines with an object
  // head (or "endobj") and the older revision's end inside it.
  TrailerStringWithAnObjectHead,
  TrailerStringWithEndobj,
  // A stream (of the right /Length) whose data holds "endstream" and the
  // older revision's end, then a cross-reference stream begun on the line of
  // that stream's "endstream endobj", and an end on the line of its own.
  StreamDataHoldingAnEnd,
  // A cross-reference stream update on one line, the heads of the objects it
  // lists written "+2 0 obj".
  OneLineWithSignedHeads,
};

struct UpdatedFile {
  std::string bytes;
  int64_t xref = 0;  // where the update's cross-reference data starts
};

// `file`, whose newest cross-reference data starts at `prev` and whose
// objects are numbered below `size`, with an update that writes `objects`
// (number, dictionary) laid out as `layout`. The update's trailer or
// cross-reference stream carries `keys` and /Prev; the objects the layout
// adds (a stream, a cross-reference stream) take the numbers from `size` on.
inline UpdatedFile AppendUpdate(const std::string& file, int64_t prev, UpdateLayout layout,
                                const std::map<int, std::string>& objects, const std::string& keys,
                                int size) {
  const std::string oldEnd = "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
  const std::string allKeys = keys + "/Prev " + std::to_string(prev);
  const bool oneLine = layout == UpdateLayout::OneLineWithSignedHeads;
  std::string u;
  const auto at = [&] { return static_cast<int64_t>(file.size() + u.size()); };
  // Rows of an unfiltered cross-reference stream with /W [1 4 1] and its /Index.
  std::string rows, index;
  const auto listed = [&rows, &index](int number, int64_t offset) {
    rows += PdfBuilder::XrefRow('\x01', offset, 0);
    index += std::to_string(number) + " 1 ";
  };
  std::string table;
  for (const auto& [number, body] : objects) {
    listed(number, at());
    table += std::to_string(number) + " 1\n" + PdfBuilder::Pad(at(), 10) + " 00000 n\r\n";
    u += oneLine ? "+" + std::to_string(number) + " 0 obj " + body + " endobj "
                 : std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  UpdatedFile out;
  if (layout == UpdateLayout::TrailerStringWithAnObjectHead ||
      layout == UpdateLayout::TrailerStringWithEndobj) {
    out.xref = at();
    const std::string quoted =
        layout == UpdateLayout::TrailerStringWithAnObjectHead ? "3 0 obj <<\n" : "endobj\n";
    u += "xref\n" + table + "trailer\n<</Size " + std::to_string(size) + allKeys + "/Note(\n" +
         quoted + oldEnd + ")>>\nstartxref\n" + std::to_string(out.xref) + "\n%%EOF\n";
    out.bytes = file + u;
    return out;
  }
  int next = size;
  if (layout == UpdateLayout::StreamDataHoldingAnEnd) {
    const std::string data = "endstream\n" + oldEnd;
    listed(next, at());
    u += std::to_string(next++) + " 0 obj\n<</Length " + std::to_string(data.size()) +
         ">>stream\n" + data + "\nendstream endobj ";
  }
  out.xref = at();
  listed(next, out.xref);
  u += std::to_string(next) + " 0 obj << /Type /XRef /Size " + std::to_string(next + 1) +
       " /W [1 4 1] /Index [" + index + "] " + allKeys + " /Length " + std::to_string(rows.size()) +
       " >>stream\n" + rows + "\nendstream endobj startxref " + std::to_string(out.xref) +
       " %%EOF\n";
  out.bytes = file + u;
  return out;
}

// qpdf --check's own verdict that a file is damaged: it ran and reported
// errors (exit code 2) or warnings (3). A qpdf that could not run (127) gives
// no verdict and fails the check.
inline ::testing::AssertionResult QpdfFindsDamage(const std::filesystem::path& pdf) {
  const CommandResult r = RunCommand("qpdf --check " + Quote(pdf) + " 2>&1");
  if (r.exitCode == 2 || r.exitCode == 3) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check exit code " << r.exitCode << "\n"
                                       << r.output;
}

// qpdf --check reads the file without a warning.
inline ::testing::AssertionResult QpdfReadsCleanly(const std::filesystem::path& pdf) {
  const CommandResult check = RunCommand("qpdf --check " + Quote(pdf) + " 2>&1");
  if (check.exitCode == 0 && check.output.find("WARNING") == std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "qpdf --check exit code " << check.exitCode << "\n"
                                       << check.output;
}

// qpdf --check and pdfinfo both read the file without a word: the verdict of
// two other readers that it is sound.
inline ::testing::AssertionResult OtherReadersReadCleanly(const std::filesystem::path& pdf) {
  if (auto qpdf = QpdfReadsCleanly(pdf); !qpdf) return qpdf;
  const CommandResult info = RunCommand("pdfinfo " + Quote(pdf) + " 2>&1");
  if (info.exitCode != 0 || info.output.find("Error") != std::string::npos) {
    return ::testing::AssertionFailure() << "pdfinfo exit code " << info.exitCode << "\n"
                                         << info.output;
  }
  return ::testing::AssertionSuccess();
}

// qpdf --check, pdfinfo and mutool all read the file without a word, and all
// three show the revision with `pages` pages and the title `title`: the one a
// reader must show, or refuse the file.
inline ::testing::AssertionResult OtherReadersShow(const std::filesystem::path& pdf, int pages,
                                                   const std::string& title) {
  if (auto clean = OtherReadersReadCleanly(pdf); !clean) return clean;
  const std::string count = std::to_string(pages);
  const CommandResult qpdf = RunCommand("qpdf --show-npages " + Quote(pdf) + " 2>&1");
  if (qpdf.exitCode != 0 || qpdf.output != count + "\n") {
    return ::testing::AssertionFailure() << "qpdf --show-npages: " << qpdf.output;
  }
  const CommandResult info = RunCommand("pdfinfo " + Quote(pdf) + " 2>&1");
  if (!std::regex_search(info.output, std::regex("(^|\n)Pages: +" + count + "\n")) ||
      !std::regex_search(info.output, std::regex("(^|\n)Title: +" + title + "\n"))) {
    return ::testing::AssertionFailure() << "pdfinfo:\n" << info.output;
  }
  const CommandResult mutool = RunCommand("mutool info " + Quote(pdf) + " 2>&1");
  if (mutool.exitCode != 0 || mutool.output.find("warning") != std::string::npos ||
      mutool.output.find("error") != std::string::npos ||
      mutool.output.find("\nPages: " + count + "\n") == std::string::npos ||
      mutool.output.find("/Title(" + title + ")") == std::string::npos) {
    return ::testing::AssertionFailure() << "mutool info:\n" << mutool.output;
  }
  return ::testing::AssertionSuccess();
}

// One file as another PDF writer on this machine wrote it.
struct RewrittenFile {
  std::string writer;
  std::filesystem::path path;
};

// `input` rewritten by the PDF writers common elsewhere that this machine
// has: MuPDF (clean, clean with garbage collection and compression, poster),
// Ghostscript's pdfwrite and qpdf (QDF, object streams, linearized). Each
// writer must succeed and other readers must read what it wrote cleanly.
inline std::vector<RewrittenFile> RewrittenByOtherWriters(const std::filesystem::path& dir,
                                                          const std::filesystem::path& input) {
  const std::string in = Quote(input);
  const struct {
    const char* writer;
    const char* file;
    std::string command;  // "OUT" stands for the output file
  } writers[] = {
      {"mutool clean", "mutool-clean.pdf", "mutool clean " + in + " OUT"},
      {"mutool clean -gggg -z", "mutool-gc.pdf", "mutool clean -gggg -z " + in + " OUT"},
      {"mutool poster", "mutool-poster.pdf", "mutool poster -x 2 " + in + " OUT"},
      {"Ghostscript pdfwrite", "gs.pdf",
       "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=OUT " + in},
      {"qpdf --qdf", "qpdf-qdf.pdf", "qpdf --qdf " + in + " OUT"},
      {"qpdf --object-streams=generate", "qpdf-objstm.pdf",
       "qpdf --object-streams=generate " + in + " OUT"},
      {"qpdf --linearize", "qpdf-linear.pdf", "qpdf --linearize " + in + " OUT"},
  };
  std::vector<RewrittenFile> files;
  for (const auto& w : writers) {
    const std::filesystem::path out = dir / w.file;
    std::string command = w.command;
    command.replace(command.find("OUT"), 3, Quote(out));
    const CommandResult r = RunCommand(command + " 2>&1");
    // qpdf warns of oddities of its input (exit code 3) and still writes.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << command << "\n" << r.output;
    EXPECT_TRUE(OtherReadersReadCleanly(out)) << w.writer;
    if (std::filesystem::exists(out)) files.push_back({w.writer, out});
  }
  return files;
}

}  // namespace pagrin::test
