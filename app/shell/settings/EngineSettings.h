// The engine and memory settings the program runs with, in one place: the
// main window applies them before the first session opens, and the company
// benches do the same so that they measure the program's own costs.
#pragma once

namespace kestro {
class TKESTROEngine;
}

namespace qv7 {

// The index buffer budget of an open table. At the engine's default a
// posting's transaction spills index pages to a temporary file several
// times; this budget keeps them in memory.
inline constexpr int kEngineIndexBufferSize = 196608;

// Sets Engine as the program runs it. The engine must not be active yet
// (the buffer setting is refused while a session is open).
void ApplyProgramEngineSettings(kestro::TKESTROEngine& engine);

// Keeps the blocks a large report or query frees for the next one. Left to
// the allocator's own rule, whether they went back to the system depended
// on the order of earlier frees: in about one process of four every run of
// a large report faulted its memory in afresh and took a third longer.
void ApplyProgramMemorySettings();

}  // namespace qv7
