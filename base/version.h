// version.h: the one version of all the Kestrel Shoals tools, shown by --version.
#pragma once

constexpr const char program_version[] = "3.00";
