file(WRITE ${OUT}.ok "")
