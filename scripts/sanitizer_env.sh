# Sourced by the test scripts: the sanitizers' options. A report ends the program with an error; reports that
# come from system libraries we cannot fix are suppressed in scripts/sanitizers/ (one reason per line).
# Freed memory is filled with a byte that makes no valid pointer, so that a use after free inside the Qt
# libraries (which are not instrumented, and would otherwise read the intact freed object) crashes at once.
supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:max_free_fill_size=4096:free_fill_byte=190"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
unset supp
