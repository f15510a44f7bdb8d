local function main()
  local s = 0
  local marks = 0
  for i = 0, 3000 - 1 do
    for j = 0, 3000 - 1 do
      local v = (i + j) & 7
      s = s + v
      if v == 3 then marks = marks + 1 end
    end
  end
  for _ = 1, 10000 do s = s + 1 end
  return s + marks
end
print(main())
