// The ways a host catches a structured exception raised inside a call and
// carries on: a vectored handler that jumps back with an unwinding longjmp
// (the kit's failure catcher), a frame-based handler (what __try/__except
// compiles to), and a longjmp out of a vectored handler that unwinds
// nothing, which no frame of the library can see.
#pragma once

#include <cstdint>
#include <functional>

namespace catchers {

enum class Way { VectoredUnwindingJump, FrameHandler, VectoredPlainJump };

const char* way_name(Way way);

// Runs the call and catches an error it raises the given way: the exception
// code, or 0 when the call returned.
std::uint32_t catch_the_way(Way way, const std::function<void()>& call);

}  // namespace catchers
