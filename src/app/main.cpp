#include "app/startup.h"

int main(int argc, char** argv) {
    return zephyn::run(argc, argv);
}
