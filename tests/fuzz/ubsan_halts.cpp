// Proves that the sanitizer build stops at the first undefined-behaviour report instead of
// printing it and going on (which would let a fuzzer run past the fault). The check runs
// itself again with UBSan told to continue where it may; the child must still die.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--overflow") == 0) {
        volatile int big = INT_MAX;
        int sum = big + argc;  // signed overflow: undefined
        std::printf("went on after the report (%d)\n", sum);
        return 0;
    }
    pid_t child = ::fork();
    if (child == 0) {
        char* args[] = {argv[0], const_cast<char*>("--overflow"), nullptr};
        char* env[] = {const_cast<char*>("UBSAN_OPTIONS=halt_on_error=0:print_stacktrace=0"),
                       const_cast<char*>("ASAN_OPTIONS=abort_on_error=0"), nullptr};
        ::execve("/proc/self/exe", args, env);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        std::perror("ubsan_halts");
        return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::fprintf(stderr,
                     "undefined behaviour was reported and the program went on: build "
                     "with -fno-sanitize-recover=undefined\n");
        return 1;
    }
    std::printf("the first undefined-behaviour report stopped the program\n");
    return 0;
}
