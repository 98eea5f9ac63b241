#pragma once
// The zero-packing of sproto messages. The input is read in 8-byte groups (the
// last one padded with zeros). A group becomes a tag byte whose bit i says byte i
// is non-zero, followed by the non-zero bytes. A group of 8 non-zero bytes opens
// a raw run instead: FF, the number of groups minus one, then the groups as they
// are; the following groups with 6 or more non-zero bytes join the run, up to 256
// groups. Unpacking always yields a multiple of 8 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mv::sproto {

// Appends the packed form of data to out.
void Pack(const uint8_t* data, size_t size, std::string& out);
// Appends the unpacked form to out; false (out unspecified) on a broken stream.
bool Unpack(const uint8_t* data, size_t size, std::string& out);

}  // namespace mv::sproto
