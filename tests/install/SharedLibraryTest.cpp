// SPDX-License-Identifier: MIT
// The shared library's ABI: its soname, and the dynamic symbols it exports,
// which must be the public API only: members of the Mbus classes (and of the
// SerialLine interface one of them takes) and the flat mbusMaster functions.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs nm and objdump on the built shared library and compares their text with the names expected
// here. The capture function runs a shell command, and exportedSymbols parses nm's lines into
// Symbol records that four of the tests walk through. Two tests look at the list from opposite
// sides: nothing foreign may be in it, and nothing promised may be missing. The last test takes
// its list of forbidden names from the library's sources, found by a regular expression. The tests
// share no state; each runs its tools afresh.
std::string capture(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A null pipe means the shell could not be started at all. A command the shell cannot find
    // shows up later instead, as exit status 127.
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    // Reads to the end of the output, so the child cannot stall on a full pipe while pclose waits
    // for it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    // pclose returns a wait status, not the exit code, hence the macros below; a command ended by
    // a signal gives -1.
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare clips the length to what text holds, so a text shorter than the prefix is unequal
    // and nothing throws.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One line of nm output. The type is nm's letter and stays '?' when the line has no such field.
struct Symbol {
    std::string name;    // demangled, without the version suffix
    std::string version; // "KELVANE_1.0"
    char type = '?';
};

// nm -D --defined-only -C: "<address> <type> <name>@@<version>".
std::vector<Symbol> exportedSymbols(int* status)
{
    // Imported symbols are left out by --defined-only, and -C gives C++ signatures to compare
    // with. The single quotes keep a path with spaces in one piece.
    std::string out = capture(std::string("nm -D --defined-only -C '") + KELVANE_SHARED_LIBRARY + "'", status);
    std::vector<Symbol> symbols;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        Symbol symbol;
        fields >> address >> symbol.type;
        // Takes the whole rest of the line, because demangled names contain spaces, as in "vtable
        // for SerialLine".
        std::getline(fields, symbol.name);
        symbol.name.erase(0, symbol.name.find_first_not_of(' '));
        // Splits at the last '@'. For "foo@@KELVANE_1.0" at is 4, the version starts at 5, and the
        // name is cut from 3 because another '@' stands there; with a single '@' the cut is at the
        // '@' itself.
        size_t at = symbol.name.rfind('@');
        if (at != std::string::npos) {
            symbol.version = symbol.name.substr(at + 1);
            symbol.name.erase(symbol.name[at - 1] == '@' ? at - 1 : at);
        }
        symbols.push_back(symbol);
    }
    return symbols;
}

// True when the symbol is a member, vtable or type information of cls (not
// merely a function taking a cls argument).
bool belongsTo(const std::string& name, const std::string& cls)
{
    // The words a demangler puts before a class name for its compiler-made symbols; the empty
    // prefix covers ordinary members.
    for (const char* prefix : {"", "vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ",
             "non-virtual thunk to ", "virtual thunk to "}) {
        // The name must end here or go on with "::", so "Framing" matches "Framing::x" but neither
        // "FramingX::x" nor "f(Framing&)".
        const std::string owner = prefix + cls;
        if (name == owner || startsWith(name, owner + "::"))
            return true;
    }
    return false;
}

// Matches by prefix alone, unlike belongsTo, so "Mbus" covers a whole family such as "vtable for
// MbusIpClientBase". The flat functions start with a lower-case letter and need their own test at
// the end.
bool isOwnName(const std::string& name)
{
    static const std::vector<std::string> classes = {"Mbus", "SerialLine"};
    for (const std::string& cls : classes) {
        for (const char* prefix : {"", "vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ",
                 "non-virtual thunk to ", "virtual thunk to "}) {
            if (startsWith(name, prefix + cls)) {
                return true;
            }
        }
    }
    return startsWith(name, "mbusMaster");
}

TEST(SharedLibraryTest, SonameCarriesTheMajorVersion)
{
    int status = 0;
    std::string dynamic = capture(std::string("objdump -p '") + KELVANE_SHARED_LIBRARY + "'", &status);
    ASSERT_EQ(0, status) << "objdump failed";
    // The spaces are objdump's column padding. The closing newline keeps a soname ending in
    // ".so.12" from passing as ".so.1".
    EXPECT_NE(std::string::npos, dynamic.find("SONAME               libkelvane-master.so.1\n")) << dynamic;
}

TEST(SharedLibraryTest, ExportsOnlyTheLibrarysOwnNames)
{
    int status = 0;
    std::vector<Symbol> symbols = exportedSymbols(&status);
    ASSERT_EQ(0, status) << "nm failed";
    // With no symbols the loop below would pass without checking anything.
    ASSERT_FALSE(symbols.empty());
    for (const Symbol& symbol : symbols) {
        // The version node is listed as an absolute symbol named after itself; it is no library
        // name, so it must be handled before isOwnName sees it.
        if (symbol.type == 'A') {
            EXPECT_EQ("KELVANE_1.0", symbol.name) << "unexpected version node";
            continue;
        }
        EXPECT_TRUE(isOwnName(symbol.name)) << "exported but not the library's own: " << symbol.name;
        EXPECT_EQ("KELVANE_1.0", symbol.version) << symbol.name;
        EXPECT_FALSE(startsWith(symbol.name, "std::")) << symbol.name;
    }
}

TEST(SharedLibraryTest, ExportsWhatTheHeadersPromise)
{
    int status = 0;
    std::set<std::string> names;
    for (const Symbol& symbol : exportedSymbols(&status)) {
        names.insert(symbol.name);
    }
    // Spelled as the demangler writes them, so a changed parameter type changes the name and fails
    // this test.
    std::vector<std::string> expected = {
        "SerialLine::readSome(unsigned char*, unsigned long, int, unsigned long*)",
        "vtable for SerialLine",
        "typeinfo for SerialLine",
        "MbusMasterFunctions::readHoldingRegisters(int, int, short*, int)",
        "MbusIpClientBase::openHost(char const*)",
        "MbusSerialClientBase::openPort(char const*, long, int, int, int)",
    };
    for (const char* cls : {"MbusMasterFunctions", "MbusIpClientBase", "MbusTcpMasterProtocol", "MbusUdpMasterProtocol",
             "MbusRtuOverTcpMasterProtocol", "MbusAsciiOverTcpMasterProtocol", "MbusSerialClientBase",
             "MbusRtuMasterProtocol", "MbusAsciiMasterProtocol", "MbusElamMasterProtocol"}) {
        expected.push_back(std::string("vtable for ") + cls);
        expected.push_back(std::string("typeinfo for ") + cls);
    }
    for (const char* flat : {"mbusMasterCreateTcp", "mbusMasterDestroy", "mbusMasterReadHoldingRegisters",
             "mbusMasterResultText", "mbusMasterLibraryVersion"}) {
        expected.push_back(flat);
    }
    for (const std::string& name : expected) {
        // The flat functions read "mbusMasterDestroy" with C linkage and
        // "mbusMasterDestroy(void*)" with C++ linkage; both are fine.
        auto next = names.lower_bound(name);
        // The end check must come before the dereference. Since '(' sorts before letters, digits
        // and '_', "mbusMasterDestroy(void*)" comes ahead of any longer identifier with the same
        // start, and looking at one entry is enough.
        bool found = next != names.end() && (*next == name || startsWith(*next, name + "("));
        EXPECT_TRUE(found) << "not exported: " << name;
    }
}

// Looks only for symbols owned by a helper; a signature that merely mentions an internal type is
// caught by NoExportedSymbolNamesAnInternalType.
TEST(SharedLibraryTest, KeepsInternalHelpersLocal)
{
    int status = 0;
    for (const Symbol& symbol : exportedSymbols(&status)) {
        for (const char* helper : {"RtuFrameCodec", "AsciiFrameCodec", "MbapCodec", "Framing", "RtuFraming",
                 "AsciiFraming", "ReplyLength", "MbapFraming", "MbapDatagramFraming", "IpSocket", "IpAddressList",
                 "SocketWait", "Deadline", "SerialPort"}) {
            EXPECT_FALSE(belongsTo(symbol.name, helper)) << symbol.name;
        }
    }
}

// Reads a file under the source folder whole; one that cannot be opened gives an empty string, not
// an error.
std::string sourceText(const std::string& relative)
{
    std::ifstream file(std::string(KELVANE_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Types the installed headers do not give a caller: every class, struct or
// enumeration the library declares, except those a public header defines at
// namespace scope. Forward-declared, nested and .cpp-only types are internal.
std::set<std::string> internalTypes()
{
    std::set<std::string> publicTypes;
    std::set<std::string> all;
    // Group 1 is the indentation and group 2 the bare name: an MBUS_ macro and any scope are
    // skipped, so "struct Outer::Inner {" gives "Inner".
    const std::regex declaration(R"(^(\s*)(?:class|struct|enum)(?: class)?(?: MBUS_\w+)? (?:\w+::)*(\w+))");
    int status = 0;
    // Changing folder first makes ls print paths relative to the source folder, the form the
    // header list is searched for.
    const std::string files =
        capture(std::string("cd '") + KELVANE_SOURCE_DIR + "' && ls kelvane/*/*.h kelvane/*/*.cpp", &status);
    const std::string publicList = sourceText("cmake/PublicHeaders.cmake");
    std::istringstream names(files);
    std::string file;
    while (std::getline(names, file)) {
        // The space and newline around the path make it match a whole list entry, not the tail of
        // a longer path.
        const bool isPublic = publicList.find(" " + file + "\n") != std::string::npos;
        std::istringstream lines(sourceText(file));
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, declaration))
                continue;
            // Recorded before the public test, so a type that is only forward-declared still ends
            // up internal.
            all.insert(m[2]);
            const bool forwardDeclaration = line.back() == ';';
            if (isPublic && m[1].length() == 0 && !forwardDeclaration)
                publicTypes.insert(m[2]);
        }
    }
    // Names are compared without their scope: one public definition makes that name public
    // wherever else it appears.
    std::set<std::string> internal;
    for (const std::string& type : all) {
        if (publicTypes.count(type) == 0)
            internal.insert(type);
    }
    return internal;
}

TEST(SharedLibraryTest, NoExportedSymbolNamesAnInternalType)
{
    const std::set<std::string> internal = internalTypes();
    // Two known internal names and one public one prove that the scan worked; an empty set would
    // let the loop below pass unnoticed.
    ASSERT_EQ(1u, internal.count("Framing"));
    ASSERT_EQ(1u, internal.count("DiscardTracingLine"));
    ASSERT_EQ(0u, internal.count("MbusSerialClientBase"));
    int status = 0;
    for (const Symbol& symbol : exportedSymbols(&status)) {
        for (const std::string& type : internal) {
            // The word boundaries keep "Framing" from matching inside "RtuFraming". Type names
            // consist of word characters, so they need no escaping.
            EXPECT_FALSE(std::regex_search(symbol.name, std::regex("\\b" + type + "\\b")))
                << symbol.name << " names the internal type " << type;
        }
    }
}

} // namespace
