#include "app/programmain.h"
#include "viewer/imageviewer.h"

int main(int argc, char** argv) {
    orbipix::RegisterViewerFrame();
    return orbipix::RunProgram(argc, argv);
}
