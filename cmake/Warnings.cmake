# Our own code builds warning-free; third-party headers come in as system
# includes, so their warnings do not count.
add_compile_options(-Wall -Wextra -Werror)
