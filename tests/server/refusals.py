"""The refusal texts of the servers' API: a refused request is answered
with the body "ERROR: " and one of these code texts. The numbers are what
the client must make of them; the tests compare both sides."""

REFUSALS = {
    "USER CREATION FAILED": 2,
    "COULD NOT FIND USER": 3,
    "INVALID PASSWORD": 4,
    "NO USER SENT": 6,
    "NO MACHINE SENT": 6,
    "NO PASSWORD SENT": 6,
    "NO EMAIL ADDRESS SENT": 6,
    "COULD NOT FIND MACHINE": 13,
    "CLIENT UPGRADE REQUIRED": 15,
    "ENCRYPTION ALREADY SET": -6,
    "INVALID EMAIL ADDRESS": -14,
    "REFERRAL DUPLICATE MACHINE ID": -18,
    "PRO USER MACHINE CREATION INVALID": -0x7FFFFFF1,
    "MACHINE CREATION FAILED": -0x7FFFFFF1,
    "TOO MANY MACHINES": -0x7FFFFFF1,
    "ADMIN IS PARTNERLESS": -0x7FFFFFEF,
    "USER QUOTA INITIALIZATION FAILED": -0x7FFFFFEF,
    "DB ERROR": -0x7FFFFFEF,
    "MACHINE TRANSFER FAILED": -0x7FFFFFEE,
    "INVALID TREE POSITION": -0x7FFFFFED,
    "UNRECOGNIZED DOMAIN": -0x7FFFFFEC,
    "PASSWORD NOT COMPLEX ENOUGH": -0x7FFFFFE7,
    "PASSWORD CHANGE REQUIRED": -0x7FFFFFE6,
}


def refusal_body(code_text):
    return "ERROR: " + code_text
