// seal_and_open: a C++ host of the corvel library through corvel.hpp. It
// seals a text, opens it again and prints the round trip.
//   seal_and_open_cpp [TEXT]
// Exit status 0 when the text comes back unchanged, 1 when it does not, 2
// for a text the library cannot take, 3 when the library fails.
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "corvel.hpp"

int main(int argc, char** argv) {
    const std::string text = argc > 1 ? argv[1] : "attack at dawn";
    try {
        const std::string sealed = corvel::seal(text);
        const std::optional<std::string> opened = corvel::open(sealed, text.size());
        std::printf("corvel %s\ntext:   %s\nsealed: %s\nopened: %s\n", CORVEL_VERSION_STRING,
                    text.c_str(), sealed.c_str(), opened ? opened->c_str() : "(does not open)");
        return opened == text ? 0 : 1;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "seal_and_open_cpp: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seal_and_open_cpp: %s\n", e.what());
        return 3;
    }
}
