/*
 * Checks the in-memory stream and the byte cursor at their edges: zero-filled growth, short versus
 * exact reads, whole-source copies, reads clamped at the end, and reassignment from a view of the
 * stream's own bytes.
 */
#include "MemStream.h"

#include <gtest/gtest.h>

#include "Errors.h"

namespace pagrin {
namespace {

// The write at position 8 pads bytes 5..7, so Size becomes 9; seeking 4 back from the end lands at
// 5, so a read of 8 returns only the 4 bytes left, then 0.
TEST(MemStreamTest, WriteReadSeekAndGrow) {
  TMemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(8);  // writing beyond the end fills the gap with zeros
  s.WriteString("!");
  EXPECT_EQ(s.View(), std::string_view("hello\0\0\0!", 9));
  s.Seek(-4, TSeekOrigin::soEnd);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("\0\0\0!", 4));
  EXPECT_EQ(s.Read(buf, 8), 0u);
  s.SetPosition(2);
  EXPECT_THROW(s.ReadBuffer(buf, 8), EReadError);
  EXPECT_EQ(s.Position(), 2);  // a failed exact read consumes nothing
  s.SetSize(3);
  EXPECT_EQ(s.ToString(), "hel");
  EXPECT_THROW(s.SetPosition(-1), EReadError);
}

// A count of 0 copies the whole source whatever its position (here 4); a nonzero count starts at
// the current position, so position 1 with count 2 appends "bc".
TEST(MemStreamTest, CopyFromTakesWholeSourceForZeroCount) {
  TMemoryStream src("abcdef");
  src.SetPosition(4);
  TMemoryStream dst;
  dst.CopyFrom(src, 0);
  EXPECT_EQ(dst.ToString(), "abcdef");
  src.SetPosition(1);
  dst.CopyFrom(src, 2);
  EXPECT_EQ(dst.ToString(), "abcdefbc");
  EXPECT_THROW(dst.CopyFrom(src, 10), EReadError);
  EXPECT_THROW(dst.CopyFrom(dst, 0), EReadError);
}

TEST(MemStreamTest, CursorNeverReadsPastTheEnd) {
  ByteCursor c(std::string_view("ab endstream"));
  EXPECT_EQ(c.Peek(), 'a');
  EXPECT_EQ(c.Peek(11), 'm');
  EXPECT_EQ(c.Peek(12), -1);
  EXPECT_EQ(c.Find("endstream", 0), 3u);
  EXPECT_EQ(c.Find("endstream", 4), std::string_view::npos);
  EXPECT_EQ(c.Find("endstream", 100), std::string_view::npos);
  c.Skip(100);
  EXPECT_TRUE(c.AtEnd());
  EXPECT_EQ(c.Get(), -1);
  EXPECT_EQ(c.View(10, 100), "am");
}

}  // namespace
}  // namespace pagrin

namespace pagrin {
namespace {

// Assign accepts a view into the stream's own buffer and resets the position to 0.
TEST(MemoryStreamAssign, ViewOfItsOwnBytesAndReusedBuffer) {
  TMemoryStream s(std::string_view("0123456789"));
  s.SetPosition(4);
  s.Assign(s.View().substr(2, 5));  // a view into the stream itself
  EXPECT_EQ(s.ToString(), "23456");
  EXPECT_EQ(s.Position(), 0);
  s.Assign(std::string_view("abc"));
  EXPECT_EQ(s.ToString(), "abc");
  s.Assign(std::string_view());
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace
}  // namespace pagrin
