// Keeps a library with no sources yet buildable.
namespace mv::detail { int placeholder_symbol = 0; }
