// Gives the precompiled test header a translation unit of its own.
