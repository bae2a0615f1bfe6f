#pragma once
// tinygltf as the asset library builds it: our own image decoding and no file-system access. Include this instead
// of <tiny_gltf.h> so every translation unit sees the same declarations (the implementation is in gltf.cpp).
#include <fstream>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>
