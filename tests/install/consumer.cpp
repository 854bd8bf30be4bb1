// A C++ user of the installed library.
#include <iostream>

#include <tavrinel.hpp>

int main()
{
    if (tavrinel::convert_table("金 大中", " ") != "김 대 중" || tavrinel::convert("女子") != "여자") {
        std::cout << "consumer.cpp: wrong result\n";
        return 1;
    }
    std::cout << "consumer.cpp: ok\n";
    return 0;
}
