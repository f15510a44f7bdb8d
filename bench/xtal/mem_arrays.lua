local function init()
  local s = 0
  for i = 0, 10000000 - 1 do
    local cell = { i & 7, 1, 2 }
    s = s + cell[1] + cell[3]
  end
  return s
end
print(init())
