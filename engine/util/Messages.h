// Message ids of the catalogue with the argument types each text is written for, and the
// small value types that carry a message and its arguments to the log and the console.
//
// Every message the engine logs or prints is declared once in Messages.def as
// MSG(id, name, argument types...). That declaration gives a constant msg::<name> that
// carries the id, and whose call operator takes exactly those arguments, so a call site
// cannot hand a text the wrong number or kind of arguments; the catalogue test checks
// each text's conversions against the same declarations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

// Severity words of the log, each exactly 11 characters.
inline constexpr const char* SEV_INFORMATION = "INFORMATION";
inline constexpr const char* SEV_WARNING = "WARNING    ";
inline constexpr const char* SEV_ERROR = "ERROR      ";

// Where a log call goes: the console and the log file, or the log file only.
enum LOGTARGET : std::uint8_t { LOG_SCREEN_AND_FILE = 0, LOG_FILE_ONLY = 1 };

// One argument of a message text: a signed or unsigned number, or a text.
struct LogArg {
    enum class Kind : std::uint8_t { Signed, Unsigned, Text };
    Kind kind = Kind::Text;
    long long s = 0;
    unsigned long long u = 0;
    const char* t = "";

    LogArg() = default;
    LogArg(int v) : kind(Kind::Signed), s(v) {}
    LogArg(long v) : kind(Kind::Signed), s(v) {}
    LogArg(long long v) : kind(Kind::Signed), s(v) {}
    LogArg(unsigned v) : kind(Kind::Unsigned), u(v) {}
    LogArg(unsigned long v) : kind(Kind::Unsigned), u(v) {}
    LogArg(unsigned long long v) : kind(Kind::Unsigned), u(v) {}
    LogArg(const char* v) : kind(Kind::Text), t(v != nullptr ? v : "") {}
};

// A message id with its arguments bound; texts are borrowed, so a BoundMsg lives only for
// the duration of the call it is built for.
struct BoundMsg {
    static constexpr std::size_t kMaxArgs = 6;
    std::uint16_t id = 0;
    std::array<LogArg, kMaxArgs> args{};
    std::uint8_t count = 0;
};

// A catalogue message whose text takes arguments of types A...
template <class... A>
struct Msg {
    static_assert(sizeof...(A) <= BoundMsg::kMaxArgs, "too many message arguments");
    std::uint16_t id;

    BoundMsg operator()(std::type_identity_t<A>... args) const
    {
        return BoundMsg{id, {LogArg(args)...}, static_cast<std::uint8_t>(sizeof...(A))};
    }
    // A message without arguments can be passed as it is.
    operator BoundMsg() const
        requires(sizeof...(A) == 0)
    {
        return BoundMsg{id, {}, 0};
    }
};

namespace msg {
#define MSG(id, name, ...) inline constexpr Msg<__VA_ARGS__> name{id};
#include "engine/util/Messages.def"
#undef MSG
} // namespace msg

// The declared argument kinds of every message, for the catalogue check: one letter per
// argument, 'i' for a number and 's' for a text.
struct MessageSignature {
    std::uint16_t id;
    const char* kinds;
};

namespace detail {
template <class T>
constexpr char argKind()
{
    return std::is_same_v<T, const char*> ? 's' : 'i';
}
template <class... A>
struct Kinds {
    static constexpr char value[sizeof...(A) + 1] = {argKind<A>()..., '\0'};
};
} // namespace detail

inline constexpr MessageSignature kMessageSignatures[] = {
#define MSG(id, name, ...) MessageSignature{id, detail::Kinds<__VA_ARGS__>::value},
#include "engine/util/Messages.def"
#undef MSG
};
