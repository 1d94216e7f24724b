#pragma once

// Lower-case hexadecimal SHA-256 of the QuorvelCore executable built beside this program.
const char* quorvelCoreDigest();
