/*
 * Hands the command line to provisioner_main() and returns its exit status.
 */
#include "provisioner.hpp"

int main(int argc, char** argv) {
    return provisioner::provisioner_main(argc, argv);
}
