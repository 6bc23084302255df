#include "tests/conformance/conformance.h"

#include "platform/registry.h"
#include "platform/token.h"
#include "platform/version.h"
#include "platform/modules.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

using namespace platform;

namespace {

// Two cases below spell this path out again with a subkey added, so a new name here means changing
// those literals too.
constexpr const char16_t *userRoot = u"Software\\QuarvConformance";

// Whether a deletion left nothing behind: it deleted the key, or there was
// none to delete.
bool goneAfterDeletion(LONG result)
{
    return result == ERROR_SUCCESS || result == LONG(ERROR_FILE_NOT_FOUND);
}

// The suite's own key below HKEY_CURRENT_USER, empty at the start of a case
// and gone at its end.
class UserKey
{
public:
    UserKey()
    {
        // What an earlier run that stopped half-way left.
        removeTree();
        REQUIRE(key.create(HKEY_CURRENT_USER, userRoot, KEY_ALL_ACCESS) == ERROR_SUCCESS);
    }
    ~UserKey()
    {
        key.close();
        removeTree();
    }
    static void removeTree()
    {
        CHECK(goneAfterDeletion(RegDeleteTreeW(HKEY_CURRENT_USER, userRoot)));
    }
    RegKey key;
};

std::vector<BYTE> bytes(const void *data, std::size_t size)
{
    const auto *begin = static_cast<const BYTE *>(data);
    return std::vector<BYTE>(begin, begin + size);
}

// The value's type and data, read with a buffer of exactly the size asked for.
struct Value
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Asks twice: the first call has no buffer and yields the size, the second fills a buffer of that
// size. The call both reads and sets size, so the last check shows that the two answers agree, for
// example 4 and 4 for a REG_DWORD. An empty value passes as well, with 0 both times.
Value queryValue(HKEY key, const char16_t *name)
{
    Value value;
    DWORD size = 0;
    REQUIRE(RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS);
    value.data.resize(size);
    REQUIRE(RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size)
            == ERROR_SUCCESS);
    CHECK(size == value.data.size());
    return value;
}

TOKEN_ELEVATION_TYPE elevationType()
{
    HANDLE token = nullptr;
    REQUIRE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Owns the token from here on, so it is closed on return and also when the REQUIRE below
    // throws.
    UniqueHandle owner(token);
    int type = 0;
    DWORD length = 0;
    REQUIRE(GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &length));
    return TOKEN_ELEVATION_TYPE(type);
}

// Judges by the native machine and not by the process: for a 32-bit program on 64-bit Windows,
// process is I386 but native names the 64-bit processor, so the answer is still true.
bool runsOn64BitWindows()
{
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
    const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
            GetProcAddress(kernel32, "IsWow64Process2"));
    USHORT process = 0;
    USHORT native = 0;
    // The inner parentheses hand the test framework a finished bool, so it does not take the
    // comparison apart and try to print a function pointer.
    REQUIRE((isWow64Process2 != nullptr));
    REQUIRE(isWow64Process2(GetCurrentProcess(), &process, &native));
    return native != IMAGE_FILE_MACHINE_I386;
}

} // namespace

TEST_CASE("values of every type are read back as written")
{
    UserKey user;
    const char16_t text[] = u"Quarv \u00e9\u4e2d";
    const char16_t expandable[] = u"%APPDATA%\\Quarv";
    // The literal's own terminator supplies the second NUL that ends a list of strings: one, NUL,
    // two, NUL, NUL are 9 units or 18 bytes.
    const char16_t multi[] = u"one\0two\0";
    const BYTE binary[] = { 0, 1, 2, 0xFE, 0xFF };
    const DWORD dword = 0x01030001;
    const std::uint64_t qword = 0x0123456789ABCDEFull;
    struct Case
    {
        const char16_t *name;
        DWORD type;
        const void *data;
        DWORD size;
    };
    // Sizes are in bytes and include the terminating NUL of the strings, except in the last entry:
    // there 6 bytes cover a, b and c, and the unit after them is d.
    const Case cases[] = {
        { u"Text", REG_SZ, text, sizeof(text) },
        { u"Expandable", REG_EXPAND_SZ, expandable, sizeof(expandable) },
        { u"Multi", REG_MULTI_SZ, multi, sizeof(multi) },
        { u"Binary", REG_BINARY, binary, sizeof(binary) },
        { u"Dword", REG_DWORD, &dword, sizeof(dword) },
        { u"Qword", REG_QWORD, &qword, sizeof(qword) },
        { u"None", REG_NONE, binary, 0 },
        { u"", REG_SZ, text, sizeof(text) }, // the key's default value
        // Not followed by a NUL: Windows would count one that follows.
        { u"Unterminated", REG_SZ, u"abcd", 6 },
    };
    // All values are written before the first is read, so a write that damaged another value shows
    // up in the second loop.
    for (const Case &c : cases) {
        CAPTURE(c.type);
        REQUIRE(user.key.writeValue(c.name, c.data, c.size, c.type) == ERROR_SUCCESS);
    }
    for (const Case &c : cases) {
        CAPTURE(c.type);
        const Value value = queryValue(user.key.handle(), c.name);
        CHECK(value.type == c.type);
        CHECK(value.data == bytes(c.data, c.size));
    }

    std::u16string read;
    CHECK(user.key.readValue(u"Text", &read) == ERROR_SUCCESS);
    // The comparison takes text up to its first NUL. The value was stored with its terminator, so
    // readValue has to drop it, or the result would be one unit too long.
    CHECK(read == text);
    CHECK(user.key.readValue(u"Expandable", &read) == ERROR_SUCCESS);
    CHECK(read == expandable); // stored, not expanded
    CHECK(user.key.readValue(u"Unterminated", &read) == ERROR_SUCCESS);
    CHECK(read == u"abc");
    DWORD number = 0;
    CHECK(user.key.readValueDW(u"Dword", &number) == ERROR_SUCCESS);
    CHECK(number == dword);
    CHECK(user.key.readValueDW(u"Qword", &number) == LONG(ERROR_UNSUPPORTED_TYPE));
    CHECK(user.key.readValueDW(u"Text", &number) == LONG(ERROR_UNSUPPORTED_TYPE));
    CHECK(user.key.readValue(u"Dword", &read) == LONG(ERROR_UNSUPPORTED_TYPE));
    // The refused reads of Qword and Text must have left the number from Dword untouched.
    CHECK(number == dword);
    CHECK(user.key.hasValue(u"Binary"));
    CHECK_FALSE(user.key.hasValue(u"binary-missing"));
}

TEST_CASE("value names ignore letter case; a rewrite replaces type and data")
{
    UserKey user;
    REQUIRE(user.key.writeValue(u"Version", u"1.2") == ERROR_SUCCESS);
    REQUIRE(user.key.writeValue(u"VERSION", DWORD(7)) == ERROR_SUCCESS);
    const Value value = queryValue(user.key.handle(), u"version");
    CHECK(value.type == REG_DWORD);
    // As text, 1.2 took at least 6 bytes, so a size of 4 shows that nothing of the old data
    // remains.
    CHECK(value.data.size() == 4);
    DWORD count = 0;
    REQUIRE(RegQueryInfoKeyW(user.key.handle(), nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &count, nullptr, nullptr, nullptr, nullptr)
            == ERROR_SUCCESS);
    // Both spellings went into one value; names told apart by case would give 2.
    CHECK(count == 1);
}

// The test framework runs the case anew for each subcase, so each starts with a fresh key that
// holds just the value Text.
TEST_CASE("small buffers and missing names")
{
    UserKey user;
    const char16_t text[] = u"abcdef";
    REQUIRE(user.key.writeValue(u"Text", text) == ERROR_SUCCESS);

    SUBCASE("a buffer too small for the data gives ERROR_MORE_DATA and the size needed")
    {
        BYTE data[4] = {};
        DWORD size = sizeof(data);
        DWORD type = REG_NONE;
        CHECK(RegQueryValueExW(user.key.handle(), u"Text", nullptr, &type, data, &size)
              == LONG(ERROR_MORE_DATA));
        // Seven units with the terminator make 14 bytes, reported in place of the 4 passed in. The
        // type is filled in as well, although the data did not fit.
        CHECK(size == sizeof(text));
        CHECK(type == REG_SZ);
    }
    SUBCASE("a missing value or key is ERROR_FILE_NOT_FOUND")
    {
        DWORD size = 0;
        CHECK(RegQueryValueExW(user.key.handle(), u"Missing", nullptr, nullptr, nullptr, &size)
              == LONG(ERROR_FILE_NOT_FOUND));
        CHECK(RegDeleteValueW(user.key.handle(), u"Missing") == LONG(ERROR_FILE_NOT_FOUND));
        RegKey missing;
        CHECK(missing.open(HKEY_CURRENT_USER, u"Software\\QuarvConformance\\Missing", KEY_READ)
              == LONG(ERROR_FILE_NOT_FOUND));
        CHECK_FALSE(missing.valid());
        CHECK(RegDeleteKeyExW(user.key.handle(), u"Missing", 0, 0) == LONG(ERROR_FILE_NOT_FOUND));
        CHECK(RegDeleteTreeW(user.key.handle(), u"Missing") == LONG(ERROR_FILE_NOT_FOUND));
    }
    SUBCASE("a subkey name too long for the buffer gives ERROR_MORE_DATA")
    {
        RegKey child;
        REQUIRE(child.create(user.key.handle(), u"LongerName", KEY_READ) == ERROR_SUCCESS);
        char16_t name[4] = {};
        // Counted in units with room for the terminator: LongerName needs 11, so 4 is too few.
        DWORD length = 4;
        CHECK(RegEnumKeyExW(user.key.handle(), 0, name, &length, nullptr, nullptr, nullptr,
                            nullptr)
              == LONG(ERROR_MORE_DATA));
        char16_t valueName[3] = {};
        // The value Text from the start of the case needs 5 units, so 3 is too few.
        DWORD valueLength = 3;
        CHECK(RegEnumValueW(user.key.handle(), 0, valueName, &valueLength, nullptr, nullptr,
                            nullptr, nullptr)
              == LONG(ERROR_MORE_DATA));
    }
    SUBCASE("an object without a key answers ERROR_INVALID_HANDLE")
    {
        RegKey none;
        std::u16string value;
        CHECK(none.readValue(u"Text", &value) == LONG(ERROR_INVALID_HANDLE));
        CHECK(none.writeValue(u"Text", u"x") == LONG(ERROR_INVALID_HANDLE));
    }
}

TEST_CASE("keys are enumerated, counted and deleted")
{
    UserKey user;
    DWORD disposition = 0;
    RegKey child;
    // Creates the missing Beta on the way to Inner, so one call makes two keys; the child handle
    // belongs to Inner.
    REQUIRE(child.create(user.key.handle(), u"Beta\\Inner", KEY_ALL_ACCESS, &disposition)
            == ERROR_SUCCESS);
    CHECK(disposition == REG_CREATED_NEW_KEY);
    REQUIRE(child.create(user.key.handle(), u"alpha", KEY_ALL_ACCESS, &disposition)
            == ERROR_SUCCESS);
    REQUIRE(child.create(user.key.handle(), u"ALPHA", KEY_ALL_ACCESS, &disposition)
            == ERROR_SUCCESS);
    CHECK(disposition == REG_OPENED_EXISTING_KEY);
    // By now child refers to alpha, so this value must not appear among those counted for the
    // parent below.
    REQUIRE(child.writeValue(u"V", u"x") == ERROR_SUCCESS);
    REQUIRE(user.key.writeValue(u"Second", DWORD(2)) == ERROR_SUCCESS);
    REQUIRE(user.key.writeValue(u"First", DWORD(1)) == ERROR_SUCCESS);

    DWORD subKeys = 0;
    DWORD maxSubKeyLength = 0;
    DWORD values = 0;
    DWORD maxValueNameLength = 0;
    DWORD maxValueLength = 0;
    REQUIRE(RegQueryInfoKeyW(user.key.handle(), nullptr, nullptr, nullptr, &subKeys,
                             &maxSubKeyLength, nullptr, &values, &maxValueNameLength,
                             &maxValueLength, nullptr, nullptr)
            == ERROR_SUCCESS);
    // Only direct children count: alpha and Beta, but not Inner. The longest names are alpha with
    // 5 units and Second with 6, both without a terminator, and the longest data is a DWORD of 4
    // bytes.
    CHECK(subKeys == 2);
    CHECK(maxSubKeyLength == 5);
    CHECK(values == 2);
    CHECK(maxValueNameLength == 6);
    CHECK(maxValueLength == 4);

    std::set<std::u16string> keyNames;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        // Set again in each round, because the call replaces the buffer's size with the length of
        // the name found. The names go into a set, so the check does not depend on the order of
        // enumeration.
        DWORD length = 256;
        const LONG result = RegEnumKeyExW(user.key.handle(), index, name, &length, nullptr,
                                          nullptr, nullptr, nullptr);
        if (result == LONG(ERROR_NO_MORE_ITEMS))
            break;
        REQUIRE(result == ERROR_SUCCESS);
        CHECK(length == std::char_traits<char16_t>::length(name));
        keyNames.insert(name);
    }
    // The first spelling of a name is kept.
    CHECK(keyNames == std::set<std::u16string> { u"alpha", u"Beta" });

    std::set<std::u16string> valueNames;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        DWORD type = REG_NONE;
        DWORD data = 0;
        // Like length, this is overwritten by each call and has to start from the buffer's full
        // size again.
        DWORD size = sizeof(data);
        const LONG result = RegEnumValueW(user.key.handle(), index, name, &length, nullptr, &type,
                                          reinterpret_cast<BYTE *>(&data), &size);
        if (result == LONG(ERROR_NO_MORE_ITEMS))
            break;
        REQUIRE(result == ERROR_SUCCESS);
        CHECK(type == REG_DWORD);
        valueNames.insert(name);
    }
    CHECK(valueNames == std::set<std::u16string> { u"First", u"Second" });

    // A key with subkeys is deleted only as a tree.
    CHECK(RegDeleteKeyExW(user.key.handle(), u"Beta", 0, 0) == LONG(ERROR_ACCESS_DENIED));
    // With Inner gone Beta has no subkeys left, so the plain delete in the next line succeeds
    // where the one above was refused.
    CHECK(user.key.deleteEmptyKey(u"Beta\\Inner") == ERROR_SUCCESS);
    CHECK(RegDeleteKeyW(user.key.handle(), u"Beta") == ERROR_SUCCESS);
    // A third spelling still finds alpha, and neither its value nor the handle that child still
    // holds prevents the delete.
    CHECK(user.key.deleteKey(u"Alpha") == ERROR_SUCCESS);
    CHECK(RegQueryInfoKeyW(user.key.handle(), nullptr, nullptr, nullptr, &subKeys, nullptr,
                           nullptr, &values, nullptr, nullptr, nullptr, nullptr)
          == ERROR_SUCCESS);
    CHECK(subKeys == 0);
    CHECK(values == 2);

    // A null subkey empties the key itself.
    REQUIRE(child.create(user.key.handle(), u"Again", KEY_READ) == ERROR_SUCCESS);
    // The key itself survives, so its handle still answers the query that follows; both its subkey
    // and the two values are gone.
    CHECK(RegDeleteTreeW(user.key.handle(), nullptr) == ERROR_SUCCESS);
    CHECK(RegQueryInfoKeyW(user.key.handle(), nullptr, nullptr, nullptr, &subKeys, nullptr,
                           nullptr, &values, nullptr, nullptr, nullptr, nullptr)
          == ERROR_SUCCESS);
    CHECK(subKeys == 0);
    CHECK(values == 0);
}

TEST_CASE("a handle only allows what it was opened for; a deleted key answers ERROR_KEY_DELETED")
{
    UserKey user;
    RegKey reader(HKEY_CURRENT_USER, userRoot, KEY_READ);
    REQUIRE(reader.valid());
    CHECK(reader.writeValue(u"X", u"y") == LONG(ERROR_ACCESS_DENIED));

    RegKey doomed;
    REQUIRE(doomed.create(user.key.handle(), u"Doomed", KEY_ALL_ACCESS) == ERROR_SUCCESS);
    REQUIRE(user.key.deleteKey(u"Doomed") == ERROR_SUCCESS);
    // The handle was opened with full access and is still open, so the refusal comes from the
    // deletion and not from missing rights.
    CHECK(doomed.writeValue(u"X", u"y") == LONG(ERROR_KEY_DELETED));
    CHECK(RegCloseKey(doomed.take()) == ERROR_SUCCESS);
    // Closing a predefined key succeeds and leaves it usable, which the UserKey destructor relies
    // on right afterwards.
    CHECK(RegCloseKey(HKEY_CURRENT_USER) == ERROR_SUCCESS);
}

TEST_CASE("machine keys need full rights and have a 32-bit and a 64-bit view")
{
    constexpr const char16_t *machineKey = u"SOFTWARE\\QuarvConformance";
    constexpr const char16_t *redirectedKey = u"SOFTWARE\\WOW6432Node\\QuarvConformance";
    const TOKEN_ELEVATION_TYPE elevation = elevationType();
    RegKey key;
    const LONG created = key.create(HKEY_LOCAL_MACHINE, machineKey,
                                    KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    if (elevation == TokenElevationTypeLimited) {
        // An administrator's filtered token reads the machine's keys only.
        CHECK(created == LONG(ERROR_ACCESS_DENIED));
        return;
    }
    if (elevation == TokenElevationTypeDefault && created == LONG(ERROR_ACCESS_DENIED))
        return; // a standard user
    REQUIRE(created == ERROR_SUCCESS);
    REQUIRE(key.writeValue(u"View", u"32") == ERROR_SUCCESS);
    REQUIRE(key.create(HKEY_LOCAL_MACHINE, machineKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY)
            == ERROR_SUCCESS);
    REQUIRE(key.writeValue(u"View", u"64") == ERROR_SUCCESS);
    key.close();

    std::u16string view;
    RegKey reader;
    SUBCASE("each view holds its own key, the 32-bit one below WOW6432Node")
    {
        REQUIRE(runsOn64BitWindows());
        REQUIRE(reader.open(HKEY_LOCAL_MACHINE, machineKey, KEY_READ | KEY_WOW64_32KEY)
                == ERROR_SUCCESS);
        CHECK(reader.readValue(u"View", &view) == ERROR_SUCCESS);
        CHECK(view == u"32");
        REQUIRE(reader.open(HKEY_LOCAL_MACHINE, redirectedKey, KEY_READ | KEY_WOW64_64KEY)
                == ERROR_SUCCESS);
        CHECK(reader.readValue(u"View", &view) == ERROR_SUCCESS);
        CHECK(view == u"32");
        REQUIRE(reader.open(HKEY_LOCAL_MACHINE, machineKey, KEY_READ | KEY_WOW64_64KEY)
                == ERROR_SUCCESS);
        CHECK(reader.readValue(u"View", &view) == ERROR_SUCCESS);
        CHECK(view == u"64");
    }
    SUBCASE("without a flag a program sees the view of its own bitness")
    {
        REQUIRE(reader.open(HKEY_LOCAL_MACHINE, machineKey, KEY_READ) == ERROR_SUCCESS);
        CHECK(reader.readValue(u"View", &view) == ERROR_SUCCESS);
        CHECK(view == (buildMachine() == IMAGE_FILE_MACHINE_I386 ? u"32" : u"64"));
    }
    SUBCASE("both flags at once are refused")
    {
        const LONG result = reader.open(HKEY_LOCAL_MACHINE, machineKey,
                                        KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
        // Wine takes one of them.
        if (!conformance::underWine())
            CHECK(result == LONG(ERROR_INVALID_PARAMETER));
    }
    SUBCASE("keys are deleted in the view asked for")
    {
        CHECK(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, machineKey, KEY_WOW64_32KEY, 0)
              == ERROR_SUCCESS);
        RegKey gone;
        CHECK(gone.open(HKEY_LOCAL_MACHINE, machineKey, KEY_READ | KEY_WOW64_32KEY)
              == LONG(ERROR_FILE_NOT_FOUND));
        CHECK(gone.open(HKEY_LOCAL_MACHINE, machineKey, KEY_READ | KEY_WOW64_64KEY)
              == ERROR_SUCCESS);
    }
    reader.close();
    for (const REGSAM view : { KEY_WOW64_32KEY, KEY_WOW64_64KEY })
        CHECK(goneAfterDeletion(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, machineKey, view, 0)));
}

TEST_CASE("RegDeleteKeyExW found at run time takes the predefined keys")
{
    UserKey user;
    RegKey child;
    REQUIRE(child.create(user.key.handle(), u"Found", KEY_READ) == ERROR_SUCCESS);
    child.close();
    const auto deleteKey = reinterpret_cast<RegDeleteKeyExWFunction>(
            GetProcAddress(GetModuleHandleW(u"advapi32"), "RegDeleteKeyExW"));
    REQUIRE((deleteKey != nullptr));
    // Starts from HKEY_CURRENT_USER itself rather than from an opened handle, with the full path
    // below it. The open that follows goes through the suite's own handle and confirms that the
    // key is really gone.
    CHECK(deleteKey(HKEY_CURRENT_USER, u"Software\\QuarvConformance\\Found", 0, 0)
          == ERROR_SUCCESS);
    CHECK(child.open(user.key.handle(), u"Found", KEY_READ) == LONG(ERROR_FILE_NOT_FOUND));
}
