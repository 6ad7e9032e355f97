// The wire form of whole expression trees, as filters travel to a database
// server and computed result fields come back from it, and the older
// numbering of node kinds that servers of version 4.05 and before use. The
// layout is documented in ExpressionWire.cpp. Trees are not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionServices.h"

namespace kestro {

// Which numbering of node kinds the bytes carry.
enum class TWireKinds : std::uint8_t {
  Current,  // the in-memory kinds
  Older,    // servers of version 4.05 and older
};

// Limits of the reader: a tree from a server deeper or larger than this is
// refused rather than exhausting the stack or memory (every node holds at
// least a 1,024-byte value buffer).
inline constexpr int kMaxWireDepth = 1024;
inline constexpr int kMaxWireNodes = 16384;
// Raised for a malformed tree unless the caller names another code
// (KESTRO_REMOTEUNKNOWN: the message names the fault).
inline constexpr std::uint16_t kMalformedTreeErrorCode = 11279;

// Writes the tree at Root from offset 0 of Buffer, which afterwards holds
// exactly the tree's bytes, and returns their number; 0 and an empty buffer
// for a null Root. Sets every node's WireLeft, WireRight and WireArguments.
// With Older the kinds are written in the older numbering; the tree keeps
// its own. Raises std::invalid_argument for an argument list with an empty
// entry (the form has none) and std::length_error beyond 2 GB.
std::int32_t WriteExpressionTree(TExpToken* root, std::vector<std::uint8_t>& buffer,
                                 TWireKinds kinds = TWireKinds::Current);

// Rebuilds a tree from the Size bytes at Buffer and returns the number of
// bytes it took; 0 with Root null when Buffer is null or Size 0. Kinds in the
// older numbering are turned into the in-memory ones. Every item is bounds-
// checked and every node must have the operands and argument count of its
// kind and operator, within kMaxWireDepth and kMaxWireNodes; otherwise the
// nodes read so far are freed, Root stays null and the engine error
// ErrorCode is raised through Services (null: the process-wide ones) with
// the message "Malformed expression tree". The caller owns Root.
std::int32_t ReadExpressionTree(const std::uint8_t* buffer, std::size_t size, TExpToken*& root,
                                TWireKinds kinds = TWireKinds::Current, TExpressionServices* services = nullptr,
                                std::uint16_t errorCode = kMalformedTreeErrorCode);

// A kind in the older numbering (unknown kinds unchanged), and back.
std::uint8_t EncodeNodeKind(std::uint8_t kind) noexcept;
std::uint8_t DecodeNodeKind(std::uint8_t kind) noexcept;
// Renumber every node of the tree in place, memory to older and back.
void EncodeNodeKinds(TExpToken* root) noexcept;
void DecodeNodeKinds(TExpToken* root) noexcept;

}  // namespace kestro
