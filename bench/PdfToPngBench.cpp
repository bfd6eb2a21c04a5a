// zelo_render_bench: the whole-process benchmark of zelo-render against
// `mutool draw`, bench/PdfToPngBench.sh, as a program of the build like the
// other benchmarks; its report, row line and exit status are the script's.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    // The script's `wine` must go through its preloader.
    unsetenv("WINELOADERNOEXEC");
    std::string command =
        "bash '" ZELO_SOURCE_DIR_DEFAULT "/bench/PdfToPngBench.sh' '" ZELO_BUILD_DIR_DEFAULT "'";
    int status = system(command.c_str());
    fflush(stdout);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
