# Command-line tools built with the tests (filled in with the editor).
