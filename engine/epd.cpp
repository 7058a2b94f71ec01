// EPD test runners: "runeval" checks that every position evaluates the same
// as its mirror image, "runsearch" searches every position.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/game_control.h"
#include "eval/eval.h"
#include "search/search.h"

namespace {

// Reads the file line by line, whatever the lines' lengths, and sets the
// game to the first four fields of each. `run` gets the position counter
// and the position text; it returns false to end the run.
template <typename Run>
bool for_each_position(const char* file_name, Run run) {
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) {
        print("epd file not found!\n");
        return true;
    }
    if (thinking.pvstyle == 1)
        print("\n\t\tNodes     Time      NPS      splits     bad\n"
              "\t\t=====     ====      ===      ======     ===\n");
    else
        print("******************************************\n");

    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    int counter = 0;
    bool go_on = true;
    while (go_on && (length = getline(&line, &capacity, file)) >= 0) {
        // Only the line's own end is cut off.
        if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
        if (length > 0 && line[length - 1] == '\r') line[--length] = 0;

        const char* fields[4];
        int n = 0;
        for (char* field = strtok(line, " \n\r\t"); field && n < 4; field = strtok(nullptr, " \n\r\t"))
            fields[n++] = field;
        if (n < 4) continue;  // blank lines, comments

        char position[256];
        size_t used = 0;
        bool fits = true;
        for (int i = 0; i < 4 && fits; i++) {
            size_t size = strlen(fields[i]);
            fits = used + size + 1 < sizeof position;
            if (fits) {
                memcpy(position + used, fields[i], size);
                used += size;
                position[used++] = ' ';
            }
        }
        position[used] = 0;
        counter++;
        if (!fits) {
            print("Error (position too long): *%d*\n", counter);
            continue;
        }
        // A malformed position is reported by set_board and skipped.
        if (!main_searcher.set_board(position)) continue;
        go_on = run(counter, position);
    }
    free(line);
    fclose(file);
    main_searcher.new_position();
    return go_on;
}

}  // namespace

bool run_epd_eval(const char* file) {
    return for_each_position(file, [](int counter, const char* position) {
        Searcher& game = main_searcher;
        int s1 = evaluate(game, EVAL_FULL);
        game.mirror_board();
        int s2 = evaluate(game, EVAL_FULL);
        if (s1 == s2) {
            print("*%d* %d\n", counter, s1);
        } else {
            print("*****WRONG RESULT*****\n");
            print("[ %s ] \nsc = %6d sc1 = %6d\n", position, s1, s2);
            print("**********************\n");
        }
        return true;
    });
}

bool run_epd_search(const char* file) {
    return for_each_position(file, [](int counter, const char*) {
        clear_hash();
        think(0);
        if (thinking.quit_requested) return false;
        if (thinking.pvstyle != 1) print("********** %d ************\n", counter);
        return true;
    });
}
