# The DragonCart page's validation lines for address/mask pairs, from Python's ipaddress module:
# one input pair per line "address mask", one output line per pair with the problems joined by
# '|' (empty when the pair is accepted).
import ipaddress
import sys


def valid(text):
    try:
        ipaddress.IPv4Address(text)
        return True
    except ValueError:
        return False


for line in open(sys.argv[1]):
    address, mask = line.rstrip("\n").split(" ")
    problems = []
    if not valid(address):
        problems.append("Invalid network address. Must be A.B.C.D format.")
    if not valid(mask):
        problems.append("Invalid network mask. Must be A.B.C.D format.")
    else:
        # ipaddress also takes a host mask (0.255.255.255) here; only a net mask that reads back
        # the same is contiguous from the top bit.
        try:
            network = ipaddress.IPv4Network("0.0.0.0/" + mask)
            contiguous = str(network.netmask) == str(ipaddress.IPv4Address(mask))
        except ValueError:
            contiguous = False
        if not contiguous:
            problems.append("Network mask must have contiguous 1 bits.")
        elif valid(address):
            try:
                ipaddress.IPv4Network(address + "/" + str(network.prefixlen), strict=True)
            except ValueError:
                problems.append("Network address has bits set outside mask.")
    print("|".join(problems))
