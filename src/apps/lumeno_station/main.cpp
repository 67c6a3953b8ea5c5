#include <iostream>

int main() {
    std::cerr << "lumeno-station: not available in this build yet\n";
    return 2;
}
