// The upload run alone, as the `upload` command starts it, without the rest of the program.
//   upload_client FILE UPLOAD_ID      (service address from GVX_UPLOAD_URL)

#include <cstdio>

#include "uploader/uploader.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: upload_client FILE UPLOAD_ID\n");
        return 2;
    }
    // No interrupt handler: a stopped benchmark needs no parting message.
    return gvx::uploader::RunUpload(argv[1], argv[2], {});
}
