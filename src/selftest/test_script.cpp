/*
 * Builds the text of a shell script that extracts, adds, verifies and lists with the program, and
 * prints before each pause what the user should see. test_script() goes through a template line by
 * line, leaves out the digests that hold only for the standard files, and then fills in the paths.
 * Some paths in the template have no quotes, so the folder must be free of spaces and shell
 * characters.
 */
#include "selftest/test_script.h"

#include <string_view>

#include "foundation/process.h"
#include "foundation/text.h"

namespace selftest {
namespace {

// {K} is the program, {F} the folder and {Q} the place of the last extraction.
constexpr std::string_view kScript = R"script(rm "{F}testme.zpaq"
{K} x "{F}sha256.zpaq" -to "{F}te/" -space
{K} sum "{F}te" -sha256 -rename -force
echo "(1) You should read NOT renamed files  256"
{K} pause -vesko
{K} a "{F}testme.zpaq" "{F}00" -xxhash -comment "xxhash"
{K} a "{F}testme.zpaq" "{F}01" -xxh3   -comment "xxh3"
{K} a "{F}testme.zpaq" "{F}02" -sha1   -comment "sha1"
{K} a "{F}testme.zpaq" "{F}03" -sha256 -comment "sha256"
{K} a "{F}testme.zpaq" "{F}04" -sha3   -comment "sha3"
{K} a "{F}testme.zpaq" "{F}05" -blake3 -comment "blake3"
{K} a "{F}testme.zpaq" "{F}06" -md5    -comment "md5"
{K} a "{F}testme.zpaq" "{F}07" -whirlpool -comment "whirlpool"
{K} a "{F}testme.zpaq" "{F}08" -highway64 -comment "high64"
{K} a "{F}testme.zpaq" "{F}09" -highway128 -comment "high128"
{K} x "{F}testme.zpaq" "{F}00/0770/00771.dat" -to "{F}verifica" -space
{K} sum "{F}verifica" -sha256
echo "(2) You should read SHA-256: 67708591460BCE3BC45AE086A342F9F390AD2913A22639EC7AF3646B7D2AEA78"
{K} pause -vesko
{K} t "{F}testme.zpaq" -until 10 -verify
{K} v "{F}testme.zpaq" -all
{K} w "{F}testme.zpaq" -all -test -checksum -verbose
{K} p "{F}testme.zpaq" -verify
echo "(3) You should read SURE    :       42.735 of       42.735 (stored=decompressed=file on disk)"
{K} pause -vesko
{K} x "{F}testme.zpaq" -to {F}quobel -find {F} -replace quobel/ -space
{K} sum {Q}01 {Q}02 {Q}03 {Q}04 {Q}05 {Q}06 {Q}07 {Q}08 {Q}09 -xxh3 -summary
echo "(4) You should read GLOBAL SHA256: 7B32DB3F6F0180062773C5A046A2C99D17BE7668202379BA136E7A4D134FFC26"
{K} pause -vesko
)script";

// Announcements (1) and (3) are not matched and so stay in every script.
bool announces_a_digest(std::string_view line) {
  return line.starts_with("echo \"(2)") || line.starts_with("echo \"(4)");
}

}  // namespace

std::string test_script(const std::string& program, const std::string& folder, bool announces_digests) {
  std::string script;
  for (const std::string& line : split_string(kScript, '\n')) {
    if (announces_digests || !announces_a_digest(line)) script += line + '\n';
  }
  // {Q} goes first because its replacement contains {F}. The folder comes twice from -to and
  // -replace: with /tmp/t/, the file /tmp/t/01/x is extracted to /tmp/t/quobel/quobel/01/x.
  script = replace_all(replace_all(script, "{Q}", "{F}quobel/quobel/"), "{F}", folder);
  // The program comes last, so that braces in its path are not taken for one of the other marks.
  return replace_all(script, "{K}", shell_double_quote(program));
}

}  // namespace selftest
