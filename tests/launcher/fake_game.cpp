// A stand-in game for the launcher's tests: appends one line to the file named by
// $QUORVANE_TEST_GAME_RECORD for every start, "<argc> <argv[0]> [<argv[1]> ...]" with the
// arguments separated by tabs, then exits.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("QUORVANE_TEST_GAME_RECORD");
    if (record == nullptr || *record == '\0') {
        return 2;
    }
    std::string line = std::to_string(argc);
    for (int i = 0; i < argc; ++i) {
        line += '\t';
        line += argv[i];
    }
    line += '\n';
    // One append per start, so concurrent starts never interleave within a line.
    std::FILE* out = std::fopen(record, "ab");
    if (out == nullptr) {
        return 3;
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
    return 0;
}
