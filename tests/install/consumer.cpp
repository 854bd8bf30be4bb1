// A C++ user of the installed library.
#include <iostream>

#include <tavrinel.hpp>

int main()
{
    if (tavrinel::convert("金 大中", " ") != "김 대 중") {
        std::cout << "consumer.cpp: wrong result\n";
        return 1;
    }
    std::cout << "consumer.cpp: ok\n";
    return 0;
}
