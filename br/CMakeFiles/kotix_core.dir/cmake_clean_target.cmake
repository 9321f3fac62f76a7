file(REMOVE_RECURSE
  "libkotix_core.a"
)
