/*
 * Holds the one description of the scan command's line: its help text, options and operand count.
 * Whoever parses or prints help for it gets the same object from ScanSpec, so the program that
 * checks the arguments and the one that runs them agree on what is accepted.
 */
#include "tools/lumora/cli/scan_options.h"

namespace lumora::cli {

const Spec& ScanSpec() {
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    // The designated initialisers must follow the order of Spec's members; negativeNumbers is left
    // out and stays false, so "-5" is taken as an option.
    static const Spec spec{
        .name = "scan",
        .operands = "DIR",
        .summary = "scan a folder as the browser does; --watch follows it",
        .description =
            "Runs the browser model on DIR as the browse dialog does: a full refresh that\n"
            "lists the picture files of DIR and of the folders its redirect.bws names\n"
            "(extensions .tif, .jpg, .jpeg, .bmp, .tga, .dcr, and the camera raws: .dng,\n"
            ".cr2, .cr3, .nef, .arw, .raf, .orf, .rw2, .pef, ...), opens each and loads the\n"
            "thumbnails, the first page of rows first. It prints a summary with the times\n"
            "taken and how many files it skipped and why (not a picture name, or not opened).\n"
            "\n"
            "--list prints each row: path, kind, size, model, serial number and date. --json\n"
            "prints each row as one JSON object per line (path, kind, size, model, serial,\n"
            "date, ...) and the summary on stderr. --watch then follows the folders and\n"
            "prints each row that appears (+ PATH) or goes (- PATH), until Ctrl-C.\n"
            "\n"
            "The browser model is not a factory object: no host reaches it through the\n"
            "plug-in. This command runs lumora-scan, a tool beside the host that links the\n"
            "browser directly.",
        .options = {{"watch", 'w', nullptr, "then follow the folder until interrupted"},
                    {"page", 0, "N", "rows on the first page, loaded first (default 20)"},
                    {"list", 'l', nullptr, "print every row"},
                    kJsonOption},
        .minOperands = 1,
        .maxOperands = 1};
    return spec;
}

}  // namespace lumora::cli
