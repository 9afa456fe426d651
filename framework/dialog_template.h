// A dialog template as data: the same content as a DIALOGEX resource. The headless backend
// builds dialogs from it; on Windows the resource is used and this serves to check it.
#pragma once
#include <cstdint>

struct DialogItemTemplate {
  int id;
  const char* className;  // "Button", "Edit", "Static", "ComboBox"
  const char* text;
  int x, y, cx, cy;  // dialog units
  uint32_t style;    // complete, WS_CHILD and WS_VISIBLE included
  uint32_t exStyle;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int x, y, cx, cy;  // dialog units
  uint32_t style;
  uint32_t exStyle;
  const char* fontName;
  int pointSize;
  int weight;
  bool italic;
  int charset;
  const DialogItemTemplate* items;
  int itemCount;
};
