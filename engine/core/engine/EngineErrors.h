// The engine's error codes with their constant names and message texts, and
// the formatting of a message from an error context. Every failure of the
// engine is one of these codes; the texts are the system's own, letter for
// letter. Pure functions over a constant table: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/components/EngineError.h"
#include "engine/library/system/OSErrors.h"

namespace kestro {

// Engine error codes (16-bit). 0 means no error; 11284 (KESTRO_REMOTECALLBACK) is the reply by which a
// database server asks the remote client to run a callback and has no text.
// The codes an OS error translates to (11010 (KESTRO_OSENOENT) to 11047 (KESTRO_OSUNKNOWN)) come with the OS layer.
inline constexpr uint16_t KESTRO_NONE = 0;
inline constexpr uint16_t KESTRO_BOF = 8705;
inline constexpr uint16_t KESTRO_EOF = 8706;
inline constexpr uint16_t KESTRO_KEYORRECDELETED = 8708;
inline constexpr uint16_t KESTRO_NOCURRREC = 8709;
inline constexpr uint16_t KESTRO_RECNOTFOUND = 8710;
inline constexpr uint16_t KESTRO_ENDOFBLOB = 8711;
inline constexpr uint16_t KESTRO_HEADERCORRUPT = 8961;
inline constexpr uint16_t KESTRO_FILECORRUPT = 8962;
inline constexpr uint16_t KESTRO_MEMOCORRUPT = 8963;
inline constexpr uint16_t KESTRO_INDEXCORRUPT = 8965;
inline constexpr uint16_t KESTRO_READERR = 9217;
inline constexpr uint16_t KESTRO_WRITEERR = 9218;
inline constexpr uint16_t KESTRO_RECTOOBIG = 9477;
inline constexpr uint16_t KESTRO_TABLEFULL = 9479;
inline constexpr uint16_t KESTRO_DATABASEFULL = 9480;
inline constexpr uint16_t KESTRO_INTERNALLIMIT = 9482;
inline constexpr uint16_t KESTRO_INDEXLIMIT = 9487;
inline constexpr uint16_t KESTRO_FLDLIMIT = 9492;
inline constexpr uint16_t KESTRO_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t KESTRO_BLOBLIMIT = 9498;
inline constexpr uint16_t KESTRO_KEYVIOL = 9729;
inline constexpr uint16_t KESTRO_MINVALERR = 9730;
inline constexpr uint16_t KESTRO_MAXVALERR = 9731;
inline constexpr uint16_t KESTRO_REQDERR = 9732;
inline constexpr uint16_t KESTRO_OUTOFRANGE = 9985;
inline constexpr uint16_t KESTRO_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t KESTRO_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t KESTRO_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t KESTRO_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t KESTRO_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t KESTRO_INVALIDPASSWORD = 10015;
inline constexpr uint16_t KESTRO_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t KESTRO_INVALIDIDXDESC = 10023;
inline constexpr uint16_t KESTRO_INVALIDKEY = 10026;
inline constexpr uint16_t KESTRO_INDEXEXISTS = 10027;
inline constexpr uint16_t KESTRO_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t KESTRO_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t KESTRO_TABLEOPEN = 10031;
inline constexpr uint16_t KESTRO_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t KESTRO_NOSUCHFILTER = 10050;
inline constexpr uint16_t KESTRO_INVALIDFILTER = 10051;
inline constexpr uint16_t KESTRO_LOCKREADLOCK = 10221;
inline constexpr uint16_t KESTRO_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t KESTRO_LOCKWRITELOCK = 10223;
inline constexpr uint16_t KESTRO_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t KESTRO_READLOCK = 10225;
inline constexpr uint16_t KESTRO_READUNLOCK = 10226;
inline constexpr uint16_t KESTRO_WRITELOCK = 10227;
inline constexpr uint16_t KESTRO_WRITEUNLOCK = 10228;
inline constexpr uint16_t KESTRO_TRANSLOCK = 10229;
inline constexpr uint16_t KESTRO_TRANSUNLOCK = 10230;
inline constexpr uint16_t KESTRO_LOCKED = 10241;
inline constexpr uint16_t KESTRO_UNLOCKFAILED = 10242;
inline constexpr uint16_t KESTRO_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t KESTRO_RECLOCKFAILED = 10258;
inline constexpr uint16_t KESTRO_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t KESTRO_NOTABLOB = 10753;
inline constexpr uint16_t KESTRO_REMOTECOMMLOST = 11276;
inline constexpr uint16_t KESTRO_REMOTEENCRYPTREQ = 11277;
inline constexpr uint16_t KESTRO_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t KESTRO_REMOTECONNECT = 11280;
inline constexpr uint16_t KESTRO_REMOTENOLOGIN = 11281;
inline constexpr uint16_t KESTRO_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t KESTRO_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t KESTRO_REMOTECALLBACK = 11284;
inline constexpr uint16_t KESTRO_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t KESTRO_REMOTEVERSION = 11286;
inline constexpr uint16_t KESTRO_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t KESTRO_REMOTENOTAUTH = 11288;
inline constexpr uint16_t KESTRO_REMOTENOTADMIN = 11289;
inline constexpr uint16_t KESTRO_REMOTEINVUSER = 11290;
inline constexpr uint16_t KESTRO_REMOTENOUSER = 11291;
inline constexpr uint16_t KESTRO_REMOTEDUPUSER = 11292;
inline constexpr uint16_t KESTRO_REMOTEINVDB = 11293;
inline constexpr uint16_t KESTRO_REMOTENODB = 11294;
inline constexpr uint16_t KESTRO_REMOTEDUPDB = 11295;
inline constexpr uint16_t KESTRO_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t KESTRO_REMOTENODBUSER = 11297;
inline constexpr uint16_t KESTRO_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t KESTRO_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t KESTRO_IMPORTERROR = 11309;
inline constexpr uint16_t KESTRO_EXPORTERROR = 11310;
inline constexpr uint16_t KESTRO_LOADSTREAMERROR = 11312;
inline constexpr uint16_t KESTRO_SAVESTREAMERROR = 11313;
inline constexpr uint16_t KESTRO_TRIGGERERROR = 11314;
inline constexpr uint16_t KESTRO_SQLPARSE = 11949;
inline constexpr uint16_t KESTRO_SQLEXEC = 11950;
inline constexpr uint16_t KESTRO_OLDVERSION = 12035;
inline constexpr uint16_t KESTRO_BADSIGNATURE = 12036;
inline constexpr uint16_t KESTRO_SEARCHCOLREQD = 12292;
inline constexpr uint16_t KESTRO_TABLEEXISTS = 13060;
inline constexpr uint16_t KESTRO_COMPRESS = 15001;
inline constexpr uint16_t KESTRO_UNCOMPRESS = 15002;
inline constexpr uint16_t KESTRO_CANNOTLOADLDDRV = 15878;

// The message text of a code with its placeholders unfilled ("%s", "%u"), or
// null for a code without a text (0, 11284 (KESTRO_REMOTECALLBACK) and every unknown code).
const char* EngineErrorText(uint16_t code);

// The constant name of a code ("KESTRO_KEYVIOL"), or an empty view for a code
// without one (11299 to 11307 and unknown codes). The view is static.
std::string_view EngineErrorName(uint16_t code);

// The message of a code with its placeholders filled, in order, from the
// context fields the code names (strings as text, Line, Column and OSError as
// unsigned decimals); "An unknown error occurred" for a code without a text.
// The result is cut to 254 characters.
std::string FormatEngineErrorMessage(uint16_t code, const TEngineErrorContext& context);

}  // namespace kestro
