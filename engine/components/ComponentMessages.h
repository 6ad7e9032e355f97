// The fixed texts of the engine, session and database components' misuse
// errors (raised as the platform's database error), letter for letter.
#pragma once

namespace kestro::msg {

// Gives the components' misuse errors their wording as compile-time constants, so that code
// raising an error names a constant and does not repeat the text. Some are complete sentences and
// can be raised as they stand, as DatabaseOpen is when a dataset's database name is changed while
// the database is held. The others contain one '%s' for the session or database name and must go
// through a formatting raise. Being inline constexpr, they can be included from many source files
// without a separate definition.
inline constexpr const char* EngineExists = "An engine component already exists";
inline constexpr const char* EngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* SessionNameInvalid = "Session name '%s' is not valid";
inline constexpr const char* SessionNameMissing = "Session name is missing";
inline constexpr const char* SessionNameExists = "Session name '%s' already exists";
inline constexpr const char* RemoteSessionOnServer = "Cannot activate a remote session with the server engine";
inline constexpr const char* SessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* AutoSessionActive = "Cannot perform this operation on the active auto-session";
inline constexpr const char* AutoSessionOnly = "The active auto-session can be the only active session";
inline constexpr const char* AutoSessionExists = "This auto-session already exists";
inline constexpr const char* DatabaseNameMissing = "Database name is missing";
inline constexpr const char* DatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr const char* DatabaseNameExists = "Database name '%s' already exists";
inline constexpr const char* DatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* DatabaseClosed = "Cannot perform this operation on a closed database";
// The single '%s' takes the database name, so a raise must pass exactly one argument.
inline constexpr const char* TransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* NoTransaction = "Database '%s' has no active transaction";

// The version every component shows; writes to it are ignored.
inline constexpr const char* EngineVersionText = "4.26 Build 3";

}  // namespace kestro::msg
