#pragma once

// Marks the classes that libTavProcessorsR.so exports; everything else in it is hidden.
#define TAVPROC_API __attribute__((visibility("default")))
