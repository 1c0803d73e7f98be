// Small helpers shared by the PDF object tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "MemStream.h"
#include "MyZLib.h"
#include "VuZUVParser.h"
#include "VuZUVTypes.h"

namespace pagrin::test {

inline std::string Written(TVuZUVBaseObject& obj) {
  TMemoryStream s;
  obj.WriteToStream(s);
  return s.ToString();
}

inline VuZUVObjectPtr Parse(std::string_view text) {
  TMemoryStream s(text);
  TVuZUVObjectParser parser;
  parser.LoadFromStream(s);
  return std::move(parser.AObject);
}

template <typename T>
T* As(const VuZUVObjectPtr& p) {
  return dynamic_cast<T*>(p.get());
}

// The zlib data of `data`: what a /FlateDecode stream holds.
inline std::string Deflated(std::string_view data, int level = kZLevelMax) {
  TMemoryStream in(data), out;
  ZCompressStream(in, out, level);
  return out.ToString();
}

// The data that zlib data `z` holds.
inline std::string Inflated(std::string_view z) {
  TMemoryStream in(z), out;
  ZDecompressStream(in, out);
  return out.ToString();
}

// A GBK string from UTF-8 source text.
inline std::string Gbk(std::string_view utf8) {
  return StrToNative(utf8);
}

}  // namespace pagrin::test
