#include "lib/lib.hpp"

int main(int argc, char** argv) { velmora::lib::run(argc, argv); }
