// SPDX-License-Identifier: MIT
// The C names of the result codes and parity values against the C++
// enumeration, the texts and what openPort does with a parity.

#include <gtest/gtest.h>

#include <termios.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/PtyPair.h"
#include <kelvane/flat/MbusMasterFlat.h>
#include <kelvane/util/MbusResult.h>
#include <kelvane/util/MbusResultCodes.h>

namespace {

static_assert(MBUS_SUCCESS == Success && MBUS_REPLY_TIMEOUT == ReplyTimeout, "C and C++ names of one code");

std::string sourceText(const std::string& relative)
{
    std::ifstream file(std::string(KELVANE_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// IoErrorClass -> MBUS_IO_ERROR_CLASS
std::string cName(const std::string& enumerator)
{
    std::string name = "MBUS_";
    for (size_t i = 0; i < enumerator.size(); ++i) {
        const char c = enumerator[i];
        if (i > 0 && std::isupper(static_cast<unsigned char>(c)) != 0)
            name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// The enumerators of MbusResultCode as the C++ header declares them, by C name.
std::map<std::string, int> cppCodes()
{
    const std::string header = sourceText("kelvane/util/MbusResult.h");
    const size_t begin = header.find("enum MbusResultCode");
    const std::string body = header.substr(begin, header.find("};", begin) - begin);
    std::map<std::string, int> codes;
    const std::regex enumerator(R"(\n\s*(\w+) = (\d+))");
    for (std::sregex_iterator m(body.begin(), body.end(), enumerator), end; m != end; ++m)
        codes[cName((*m)[1])] = std::stoi((*m)[2]);
    return codes;
}

struct CCode {
    int value;
    std::string text;
};

// The codes of the C header, one "#define MBUS_NAME value /**< "text" */" a line.
std::map<std::string, CCode> cCodes()
{
    const std::string header = sourceText("kelvane/util/MbusResultCodes.h");
    std::map<std::string, CCode> codes;
    const std::regex code(R"re(\n#define (MBUS_\w+) +(\d+) +/\*\*< "([^"]*)" \*/)re");
    for (std::sregex_iterator m(header.begin(), header.end(), code), end; m != end; ++m)
        codes[(*m)[1]] = CCode{std::stoi((*m)[2]), (*m)[3]};
    return codes;
}

} // namespace

TEST(MbusResultCodesTest, CHeaderNamesEveryEnumeratorWithItsValue)
{
    const std::map<std::string, int> cpp = cppCodes();
    const std::map<std::string, CCode> c = cCodes();
    ASSERT_GT(cpp.size(), 30u);
    for (const auto& [name, value] : cpp) {
        const auto found = c.find(name);
        ASSERT_NE(c.end(), found) << name << " (" << value << ") is missing from MbusResultCodes.h";
        EXPECT_EQ(value, found->second.value) << name;
    }
    for (const auto& [name, code] : c)
        EXPECT_EQ(1u, cpp.count(name)) << name << " has no enumerator in MbusResultCode";
}

TEST(MbusResultCodesTest, CHeaderGivesTheLibrarysTexts)
{
    const std::map<std::string, CCode> c = cCodes();
    std::map<int, std::string> byValue;
    for (const auto& [name, code] : c) {
        EXPECT_STREQ(resultText(code.value), code.text.c_str()) << name;
        EXPECT_TRUE(byValue.emplace(code.value, name).second) << name << " repeats a value";
    }
    // A code with a text of its own and no C name would be missing from the manual.
    for (int value = 0; value < 1024; ++value) {
        if (std::string(resultText(value)) != "Unknown error") {
            EXPECT_EQ(1u, byValue.count(value)) << value << ": " << resultText(value);
        }
    }
}

TEST(MbusResultCodesTest, ParityValuesAreWhatOpenPortApplies)
{
    // A pseudo-terminal keeps PARODD but drops PARENB, so odd is told apart
    // from even and none.
    for (const int parity : {MBUS_PARITY_NONE, MBUS_PARITY_ODD, MBUS_PARITY_EVEN}) {
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        MbusMasterHandle master = mbusMasterCreateRtu();
        ASSERT_EQ(MBUS_SUCCESS, mbusMasterOpenPort(master, pty.path(), 19200, 8, 1, parity));
        termios settings{};
        ASSERT_EQ(0, tcgetattr(pty.subordinateFd(), &settings));
        EXPECT_EQ(parity == MBUS_PARITY_ODD, (settings.c_cflag & PARODD) != 0) << "parity " << parity;
        mbusMasterDestroy(master);
    }
}
