#include "cmd/execute.h"
#include "release/metadata.h"

// Builds metadata from the arguments; Execute's return becomes the exit status.
int main(int argc, char** argv) {
    auto metadata = gvx::release::NewMetadata(argc, argv);
    return gvx::cmd::Execute(metadata);
}
