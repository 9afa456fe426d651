// Pin flags as the settings window names them: "PlayBuffer", "Vector, Float 32bit".
#pragma once
#include <cstdint>
#include <string>

std::string DescribePinFlags(uint32_t flags);
